#include "sockline/io_request.h"

#include <functional>

namespace sockline
{

constinit IoRequestPool requestPool;

namespace
{

// poolLink is read by a thread that may lose the race for the entry while
// the winner rewrites it, so every access to it is atomic.
IoRequest* loadLink(IoRequest& request)
{
    return std::atomic_ref<IoRequest*>(request.poolLink).load(std::memory_order_relaxed);
}

void storeLink(IoRequest& request, IoRequest* next)
{
    std::atomic_ref<IoRequest*>(request.poolLink).store(next, std::memory_order_relaxed);
}

} // namespace

bool IoRequestPool::owns(const IoRequest* request) const
{
    std::less_equal<const IoRequest*> notAfter;
    std::less<const IoRequest*> before;
    return notAfter(entries.data(), request) && before(request, entries.data() + size);
}

IoRequest* IoRequestPool::take()
{
    std::uint64_t head = freeList.load(std::memory_order_acquire);
    for (;;)
    {
        std::size_t top = head & 0xffffffffu;
        if (top == 0)
        {
            return new IoRequest;
        }
        IoRequest* next = loadLink(entries[top - 1]);
        std::size_t nextTop = next == nullptr ? 0 : static_cast<std::size_t>(next - entries.data()) + 1;
        if (freeList.compare_exchange_weak(head, pack(nextTop, (head >> 32) + 1), std::memory_order_acquire,
                                           std::memory_order_acquire))
        {
            IoRequest* request = &entries[top - 1];
            storeLink(*request, nullptr);
            return request;
        }
    }
}

void IoRequestPool::give(IoRequest* request)
{
    if (!owns(request))
    {
        delete request;
        return;
    }
    request->kind = IoKind::Done;
    request->socketLink = nullptr;
    std::size_t index = static_cast<std::size_t>(request - entries.data());
    std::uint64_t head = freeList.load(std::memory_order_relaxed);
    for (;;)
    {
        std::size_t top = head & 0xffffffffu;
        storeLink(*request, top == 0 ? nullptr : &entries[top - 1]);
        if (freeList.compare_exchange_weak(head, pack(index + 1, (head >> 32) + 1), std::memory_order_release,
                                           std::memory_order_relaxed))
        {
            return;
        }
    }
}

std::size_t IoRequestPool::countFree() const
{
    std::size_t count = 0;
    std::size_t top = freeList.load(std::memory_order_acquire) & 0xffffffffu;
    const IoRequest* entry = top == 0 ? nullptr : &entries[top - 1];
    while (entry != nullptr && count <= size)
    {
        ++count;
        entry = loadLink(const_cast<IoRequest&>(*entry));
    }
    return count;
}

} // namespace sockline
