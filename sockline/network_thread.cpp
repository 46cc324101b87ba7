#include "sockline/network_thread.h"

#include "sockline/lifo.h"

#include <algorithm>

namespace sockline
{

NetworkThread::NetworkThread()
{
    platform::createEvent(wakeEvent);
}

NetworkThread::~NetworkThread()
{
    // Everything handed in is still the loop's: queued, watched, or both
    // (a socket queued for removal is also watched).
    for (Socket* socket = takeLifo(addQueue); socket != nullptr; socket = socket->queueLink)
    {
        watched.push_back(socket);
    }
    for (Socket* socket = takeLifo(removeQueue); socket != nullptr; socket = socket->queueLink)
    {
        watched.push_back(socket);
    }
    std::sort(watched.begin(), watched.end());
    watched.erase(std::unique(watched.begin(), watched.end()), watched.end());
    for (Socket* socket : watched)
    {
        delete socket;
    }
    platform::closeEvent(wakeEvent);
}

bool NetworkThread::addSocket(Socket* socket)
{
    socket->disconnectCallbacks.push_back([this](Socket* closed) { removeSocket(closed); });
    pushLifo(addQueue, socket, &Socket::queueLink);
    platform::setEvent(wakeEvent);
    return true;
}

void NetworkThread::removeSocket(Socket* socket)
{
    pushLifo(removeQueue, socket, &Socket::queueLink);
    platform::setEvent(wakeEvent);
}

void NetworkThread::stop()
{
    running.store(false);
    platform::setEvent(wakeEvent);
}

void NetworkThread::serveQueues(platform::Poller& poller)
{
    // Newest first, like the queue itself.
    for (Socket* socket = takeLifo(addQueue); socket != nullptr;)
    {
        Socket* next = socket->queueLink;
        socket->queueLink = nullptr;
        watched.push_back(socket);
        platform::watch(poller, socket->event, socket->handle, socket);
        socket = next;
    }
    for (Socket* socket = takeLifo(removeQueue); socket != nullptr;)
    {
        Socket* next = socket->queueLink;
        std::erase(watched, socket);
        delete socket;
        socket = next;
    }
}

bool NetworkThread::run()
{
    platform::Poller poller;
    // Without its wake-up event the loop could never take sockets in.
    if (!running.load() || wakeEvent.fd < 0 || !platform::openPoller(poller))
    {
        return false;
    }
    for (Socket* socket : watched)
    {
        platform::watch(poller, socket->event, socket->handle, socket);
    }
    platform::watch(poller, wakeEvent, platform::invalidHandle, nullptr);

    constexpr int capacity = 256;
    std::vector<platform::Ready> batch(capacity);
    std::vector<Socket*> ready;
    while (running.load())
    {
        int count = platform::wait(poller, batch.data(), capacity);
        if (count < 0)
        {
            break;
        }
        auto first = batch.begin();
        auto last = first + count;
        if (std::any_of(first, last, [this](const platform::Ready& entry) { return entry.event == &wakeEvent; }))
        {
            // The queues go first. What else was ready is still ready (the
            // wait is level-triggered) and is served in the next pass, after
            // removed sockets are gone from the wait.
            platform::resetEvent(wakeEvent);
            serveQueues(poller);
            continue;
        }
        // A socket can be ready twice in one batch (its handle and its
        // event); it is served once, with both records.
        ready.clear();
        for (auto entry = first; entry != last; ++entry)
        {
            if (entry->event->recorded == 0)
            {
                ready.push_back(static_cast<Socket*>(entry->event->owner));
            }
            entry->event->recorded |= entry->bits;
        }
        for (Socket* socket : ready)
        {
            socket->processEvents();
        }
    }
    for (Socket* socket : watched)
    {
        platform::unwatch(socket->event);
    }
    platform::unwatch(wakeEvent);
    platform::closePoller(poller);
    return false;
}

} // namespace sockline
