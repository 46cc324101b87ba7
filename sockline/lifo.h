// The lock-free lists of the library (a socket's pending requests, the loop's
// add and remove queues): pushed from any thread, emptied by the loop thread
// only. With a single taker no node can be taken and pushed back between a
// pusher's read of the head and its swap, so a plain pointer head is safe.
#pragma once

#include <atomic>

namespace sockline
{

template <typename Node>
void pushLifo(std::atomic<Node*>& head, Node* node, Node* Node::*link)
{
    Node* top = head.load(std::memory_order_relaxed);
    do
    {
        node->*link = top;
    } while (!head.compare_exchange_weak(top, node, std::memory_order_release, std::memory_order_relaxed));
}

// Takes the whole list at once; it reads newest first through `link`.
template <typename Node>
Node* takeLifo(std::atomic<Node*>& head)
{
    if (head.load(std::memory_order_relaxed) == nullptr)
    {
        return nullptr;
    }
    return head.exchange(nullptr, std::memory_order_acquire);
}

} // namespace sockline
