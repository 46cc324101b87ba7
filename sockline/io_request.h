// One send or receive in progress, and the process-wide pool that lends
// requests to every socket so that transfers do not allocate.
#pragma once

#include "sockline/platform.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sockline
{

enum class IoKind : std::uint32_t
{
    Send = 1,
    Receive = 2, // receive exactly the buffer's size
    Done = 5,    // finished; waiting to go back to the pool
};

// A request belongs to one of: the pool (free), a socket's `pending` list
// (started), the socket's `inFlight` list (watched by the loop). Never two.
struct IoRequest
{
    IoRequest* poolLink = nullptr;   // next free request while in the pool
    IoRequest* socketLink = nullptr; // next request on a socket's `pending` list
    platform::RequestState overlapped;
    platform::Buffer wsaBuf; // the part of `buffer` still to be transferred
    IoKind kind = IoKind::Done;
    std::uint64_t transferred = 0;
    std::vector<std::uint8_t> buffer; // keeps its capacity across uses
};

// 32 requests shared by all sockets. Taking and giving back are lock-free and
// may happen on any thread; the head carries a change count so that a request
// taken and given back between another thread's read and its swap cannot
// corrupt the list. When all 32 are out, a request comes from the heap and is
// freed when it is given back, so no transfer is ever refused for want of one.
class IoRequestPool
{
public:
    static constexpr std::size_t size = 32;

    constexpr IoRequestPool()
    {
        // Pushed in index order, so entry 31 is handed out first.
        for (std::size_t i = 0; i < size; ++i)
        {
            entries[i].poolLink = i == 0 ? nullptr : &entries[i - 1];
        }
    }

    IoRequest* take();
    void give(IoRequest* request);

    bool owns(const IoRequest* request) const;
    // Walks the free list; exact only while no other thread uses the pool.
    std::size_t countFree() const;

    std::array<IoRequest, size> entries;

private:
    // Low 32 bits: index + 1 of the first free entry (0: none); high 32 bits:
    // the change count.
    static constexpr std::uint64_t pack(std::size_t top, std::uint64_t count)
    {
        return (count << 32) | static_cast<std::uint64_t>(top);
    }

    std::atomic<std::uint64_t> freeList{pack(size, 0)};
};

extern constinit IoRequestPool requestPool;

} // namespace sockline
