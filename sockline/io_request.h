// One send or receive in progress, the per-socket queues that keep requests in
// start order, and the process-wide pool that lends requests to every socket
// so that transfers do not allocate.
#pragma once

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
};

// A request belongs to one of: the pool (free), a socket's `pending` list
// (started), one of the socket's in-flight queues (watched by the loop), or
// the loop while its callbacks run. Never two.
struct IoRequest
{
    IoRequest* poolLink = nullptr;   // next free request while in the pool
    IoRequest* socketLink = nullptr; // next request on `pending` or in a queue
    std::uint8_t* next = nullptr;    // the next byte of `buffer` to move
    std::size_t remaining = 0;       // bytes still owed from `next` on
    IoKind kind = IoKind::Send;      // set by the send or receive that starts it
    std::uint64_t transferred = 0;
    std::vector<std::uint8_t> buffer; // keeps a small capacity (up to 4 KiB) across uses
    std::uint64_t sequence = 0;       // start order on its socket, both directions
    std::uint32_t poolSlot = 0;       // index + 1 in the pool
};

// Requests of one direction in the order they were started, linked through
// `socketLink`. Loop thread only.
struct RequestQueue
{
    IoRequest* head = nullptr;
    IoRequest* tail = nullptr;

    bool empty() const { return head == nullptr; }
    void push(IoRequest* request);
    IoRequest* pop();
};

// 32 requests built in, shared by all sockets. When all are out the pool
// grows by a block that it keeps until the process ends, so a request is
// never refused and, once the pool has grown to the peak in use, taking one
// allocates nothing. Taking and giving back are lock-free and may happen on
// any thread; the head carries a change count so that a request taken and
// given back between another thread's read and its swap cannot corrupt the
// list.
class IoRequestPool
{
public:
    static constexpr std::size_t size = 32;
    static constexpr std::size_t blockSize = 64;
    static constexpr std::size_t maxBlocks = 1 << 14; // about a million requests

    constexpr IoRequestPool()
    {
        // Pushed in index order, so entry 31 is handed out first.
        for (std::size_t i = 0; i < size; ++i)
        {
            entries[i].poolLink = i == 0 ? nullptr : &entries[i - 1];
            entries[i].poolSlot = static_cast<std::uint32_t>(i + 1);
        }
    }

    IoRequest* take();
    void give(IoRequest* request);

    // Built-in and grown requests; what the pool can lend without growing.
    std::size_t capacity() const;
    // Walks the free list; exact only while no other thread uses the pool.
    std::size_t countFree() const;

    std::array<IoRequest, size> entries;

private:
    // Low 32 bits: slot (index + 1) of the first free request (0: none);
    // high 32 bits: the change count.
    static constexpr std::uint64_t pack(std::uint64_t slot, std::uint64_t count) { return (count << 32) | slot; }

    IoRequest& at(std::uint64_t slot);
    const IoRequest& at(std::uint64_t slot) const;
    bool grow();

    std::atomic<std::uint64_t> freeList{pack(size, 0)};
    std::atomic<std::size_t> blocksTaken{0};
    std::array<std::atomic<IoRequest*>, maxBlocks> blocks{};
};

extern constinit IoRequestPool requestPool;

} // namespace sockline
