#include "sockline/event_loop.h"

#include "sockline/lifo.h"

#include <algorithm>
#include <limits>

namespace sockline
{

EventLoop::EventLoop()
{
    // Checked by `run`, which does not start without it.
    [[maybe_unused]] bool created = platform::createEvent(wakeEvent);
}

EventLoop::~EventLoop()
{
    // Everything handed in is still the loop's: queued, watched, or both.
    std::vector<Socket*> owned = watched;
    for (Socket* socket = takeLifo(addQueue); socket != nullptr; socket = socket->queueLink)
    {
        owned.push_back(socket);
    }
    for (Socket* socket = takeLifo(removeQueue); socket != nullptr; socket = socket->removeLink)
    {
        owned.push_back(socket);
    }
    std::sort(owned.begin(), owned.end());
    owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
    for (Socket* socket : owned)
    {
        delete socket;
    }
    platform::closeEvent(wakeEvent);
}

bool EventLoop::addSocket(Socket* socket)
{
    if (socket->added.exchange(true))
    {
        return false;
    }
    socket->disconnectCallbacks.push_back([this](Socket* closed) { removeSocket(closed); });
    socket->errorCallbacks.push_back([this](Socket* failed, std::int32_t) { removeSocket(failed); });
    pushLifo(addQueue, socket, &Socket::queueLink);
    platform::setEvent(wakeEvent);
    return true;
}

void EventLoop::removeSocket(Socket* socket)
{
    if (socket->removalQueued.exchange(true))
    {
        return;
    }
    pushLifo(removeQueue, socket, &Socket::removeLink);
    platform::setEvent(wakeEvent);
}

void EventLoop::stop()
{
    running.store(false);
    platform::setEvent(wakeEvent);
}

// A socket that cannot be watched could never be served: it fails, and its
// error callbacks queue its removal.
void EventLoop::startWatching(platform::Poller& poller, Socket* socket)
{
    if (!platform::watch(poller, socket->event, socket->handle, socket))
    {
        socket->handleError(platform::lastError());
        return;
    }
    socket->watchedByLoop = true;
    socket->watchedIndex = watched.size();
    watched.push_back(socket);
    socket->timerLoop = this;
    if (socket->timerSet)
    {
        scheduleTimer(socket);
    }
}

void EventLoop::stopWatching(Socket* socket)
{
    if (socket->watchedByLoop)
    {
        Socket* last = watched.back();
        watched[socket->watchedIndex] = last;
        last->watchedIndex = socket->watchedIndex;
        watched.pop_back();
        socket->watchedByLoop = false;
    }
    if (socket->inHeldList)
    {
        std::erase(held, socket);
        socket->inHeldList = false;
    }
    if (socket->timerSet)
    {
        cancelTimer(socket);
    }
    socket->timerLoop = nullptr;
    platform::unwatch(socket->event);
}

// Only the deadlines passed before the first call back are served, so a
// callback that starts its timer again with no delay waits for the next pass.
void EventLoop::fireTimers()
{
    const auto now = Socket::Clock::now();
    while (!timers.empty() && timers.begin()->first <= now)
    {
        Socket* socket = timers.begin()->second;
        timers.erase(timers.begin());
        if (socket->removalQueued.load())
        {
            socket->timerSet = false;
            continue;
        }
        socket->fireTimer();
        if (!socket->isOpen())
        {
            removeSocket(socket);
        }
    }
}

void EventLoop::noteHeld(Socket* socket)
{
    if (socket->acceptsHeld && !socket->inHeldList)
    {
        socket->inHeldList = true;
        held.push_back(socket);
    }
}

// A freed socket gives descriptors back, so every held listener may try
// again; otherwise each waits out its pause.
void EventLoop::resumeHeld(bool all)
{
    auto now = Socket::Clock::now();
    std::erase_if(held,
                  [&](Socket* socket)
                  {
                      if (!all && socket->resumeAt > now)
                      {
                          return false;
                      }
                      socket->inHeldList = false;
                      socket->resumeAccepts();
                      return true;
                  });
}

int EventLoop::waitTimeout() const
{
    if (held.empty() && timers.empty())
    {
        return -1;
    }
    auto nearest = Socket::Clock::time_point::max();
    if (!held.empty())
    {
        nearest = (*std::min_element(held.begin(), held.end(),
                                     [](const Socket* a, const Socket* b) { return a->resumeAt < b->resumeAt; }))
                      ->resumeAt;
    }
    if (!timers.empty())
    {
        nearest = std::min(nearest, timers.begin()->first);
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Socket::Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<decltype(left)>(left, std::numeric_limits<int>::max()));
}

void EventLoop::serveQueues(platform::Poller& poller)
{
    // Newest first, like the queue itself.
    for (Socket* socket = takeLifo(addQueue); socket != nullptr;)
    {
        Socket* next = socket->queueLink;
        socket->queueLink = nullptr;
        startWatching(poller, socket);
        socket = next;
    }
    bool freed = false;
    for (Socket* socket = takeLifo(removeQueue); socket != nullptr;)
    {
        Socket* next = socket->removeLink;
        stopWatching(socket);
        delete socket;
        freed = true;
        socket = next;
    }
    if (freed)
    {
        resumeHeld(true);
    }
}

void EventLoop::run()
{
    platform::Poller poller;
    // Without its wake-up event the loop could never take sockets in.
    if (!running.load() || !platform::isValid(wakeEvent) || !platform::openPoller(poller))
    {
        return;
    }
    if (!platform::watch(poller, wakeEvent, platform::invalidHandle, nullptr))
    {
        platform::closePoller(poller);
        return;
    }
    // Sockets kept from an earlier run are watched again.
    std::vector<Socket*> kept;
    kept.swap(watched);
    for (Socket* socket : kept)
    {
        socket->watchedByLoop = false;
        startWatching(poller, socket);
    }

    constexpr int capacity = 256;
    std::vector<platform::Ready> batch(capacity);
    std::vector<Socket*> ready;
    while (running.load())
    {
        int count = platform::wait(poller, batch.data(), capacity, waitTimeout());
        if (count < 0)
        {
            break;
        }
        if (!held.empty())
        {
            resumeHeld(false);
        }
        fireTimers();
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
            if (socket->event.listening)
            {
                noteHeld(socket);
            }
        }
    }
    for (Socket* socket : watched)
    {
        platform::unwatch(socket->event);
        socket->timerLoop = nullptr;
    }
    timers.clear();
    for (Socket* socket : held)
    {
        socket->inHeldList = false;
        socket->resumeAccepts();
    }
    held.clear();
    platform::unwatch(wakeEvent);
    platform::closePoller(poller);
}

} // namespace sockline
