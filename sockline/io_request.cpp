#include "sockline/io_request.h"

namespace sockline
{

constinit IoRequestPool requestPool;

namespace
{

// poolLink is read by a thread that may lose the race for the entry while
// the winner rewrites it, so every access to it is atomic.
IoRequest* loadLink(const IoRequest& request)
{
    return std::atomic_ref<IoRequest*>(const_cast<IoRequest*&>(request.poolLink)).load(std::memory_order_relaxed);
}

void storeLink(IoRequest& request, IoRequest* next)
{
    std::atomic_ref<IoRequest*>(request.poolLink).store(next, std::memory_order_relaxed);
}

} // namespace

void RequestQueue::push(IoRequest* request)
{
    request->socketLink = nullptr;
    if (tail == nullptr)
    {
        head = request;
    }
    else
    {
        tail->socketLink = request;
    }
    tail = request;
}

IoRequest* RequestQueue::pop()
{
    IoRequest* request = head;
    if (request != nullptr)
    {
        head = request->socketLink;
        if (head == nullptr)
        {
            tail = nullptr;
        }
        request->socketLink = nullptr;
    }
    return request;
}

IoRequest& IoRequestPool::at(std::uint64_t slot)
{
    return const_cast<IoRequest&>(static_cast<const IoRequestPool*>(this)->at(slot));
}

const IoRequest& IoRequestPool::at(std::uint64_t slot) const
{
    if (slot <= size)
    {
        return entries[slot - 1];
    }
    std::uint64_t index = slot - 1 - size;
    // The block was published before any of its slots reached the free list.
    return blocks[index / blockSize].load(std::memory_order_acquire)[index % blockSize];
}

// Publishes a new block, then gives its requests to the free list. Threads
// that find the pool empty at once each add a block; none waits.
bool IoRequestPool::grow()
{
    std::size_t block = blocksTaken.fetch_add(1, std::memory_order_relaxed);
    if (block >= maxBlocks)
    {
        blocksTaken.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    auto* requests = new IoRequest[blockSize];
    for (std::size_t i = 0; i < blockSize; ++i)
    {
        requests[i].poolSlot = static_cast<std::uint32_t>(size + block * blockSize + i + 1);
    }
    blocks[block].store(requests, std::memory_order_release);
    for (std::size_t i = 0; i < blockSize; ++i)
    {
        give(&requests[i]);
    }
    return true;
}

IoRequest* IoRequestPool::take()
{
    std::uint64_t head = freeList.load(std::memory_order_acquire);
    for (;;)
    {
        std::uint64_t top = head & 0xffffffffu;
        if (top == 0)
        {
            if (!grow())
            {
                // Past a million requests in use at once: lend from the heap
                // rather than refuse.
                return new IoRequest;
            }
            head = freeList.load(std::memory_order_acquire);
            continue;
        }
        IoRequest& request = at(top);
        IoRequest* next = loadLink(request);
        std::uint64_t nextTop = next == nullptr ? 0 : next->poolSlot;
        if (freeList.compare_exchange_weak(head, pack(nextTop, (head >> 32) + 1), std::memory_order_acquire,
                                           std::memory_order_acquire))
        {
            storeLink(request, nullptr);
            return &request;
        }
    }
}

void IoRequestPool::give(IoRequest* request)
{
    if (request->poolSlot == 0)
    {
        delete request;
        return;
    }
    request->socketLink = nullptr;
    // A request keeps the room of the small messages it carries, but not that
    // of a large one: the pool keeps its requests for good, and so would
    // keep every large buffer once used.
    constexpr std::size_t keptCapacity = 4096;
    if (request->buffer.capacity() > keptCapacity)
    {
        request->buffer = {};
    }
    std::uint64_t head = freeList.load(std::memory_order_relaxed);
    for (;;)
    {
        std::uint64_t top = head & 0xffffffffu;
        storeLink(*request, top == 0 ? nullptr : &at(top));
        if (freeList.compare_exchange_weak(head, pack(request->poolSlot, (head >> 32) + 1), std::memory_order_release,
                                           std::memory_order_relaxed))
        {
            return;
        }
    }
}

std::size_t IoRequestPool::capacity() const
{
    std::size_t grown = blocksTaken.load(std::memory_order_acquire);
    return size + (grown < maxBlocks ? grown : maxBlocks) * blockSize;
}

std::size_t IoRequestPool::countFree() const
{
    std::size_t count = 0;
    std::uint64_t top = freeList.load(std::memory_order_acquire) & 0xffffffffu;
    const IoRequest* entry = top == 0 ? nullptr : &at(top);
    std::size_t limit = capacity();
    while (entry != nullptr && count <= limit)
    {
        ++count;
        entry = loadLink(*entry);
    }
    return count;
}

} // namespace sockline
