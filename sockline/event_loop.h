// The event loop that drives every socket of the process. It creates no
// thread: whoever calls `run` lends its thread to the loop, and every socket
// callback runs on that thread.
#pragma once

#include "sockline/platform.h"
#include "sockline/socket.h"

#include <atomic>
#include <set>
#include <utility>
#include <vector>

namespace sockline
{

// Ownership: a socket handed to `addSocket` belongs to the loop. The loop
// destroys it when it takes it off the remove queue; sockets still watched
// when `run` returns stay alive until the EventLoop itself is destroyed.
// A socket leaves the loop after its peer closed (its disconnect callbacks
// ran) or after it failed (its error callbacks ran); its pointer is not to be
// used after either. Adding or removing a socket twice does nothing more than
// once: each is marked once, atomically, and a socket sits on each queue at
// most once (the add queue links through `queueLink`, the remove queue
// through a link of its own).
//
// Threads: `addSocket`, `removeSocket` and `stop` may be called from any
// thread. The queues are pushed from any thread and emptied by the loop
// thread only; the watched list and the timers are the loop thread's alone.
//
// Timers: the loop keeps the deadlines of its watched sockets' timers in
// order and waits no longer than the nearest. A socket leaves the list when
// it fires, is stopped, or leaves the loop; one whose removal is queued
// does not fire.
class EventLoop
{
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Takes ownership and starts watching the socket from the next pass; its
    // removal is appended to the socket's disconnect and error callbacks.
    // Returns true, or false for a socket that was handed in before.
    bool addSocket(Socket* socket);
    // Stops watching the socket and destroys it at the next pass; a second
    // call for the same socket does nothing.
    void removeSocket(Socket* socket);
    // Serves the sockets while `running` is set. Returns once `running` is
    // found clear after a pass, or when a wait fails.
    void run();
    // Clears `running` and wakes the loop, which then returns from `run`.
    void stop();

    std::atomic<bool> running{false};
    platform::Event wakeEvent;
    std::atomic<Socket*> addQueue{nullptr};
    std::atomic<Socket*> removeQueue{nullptr};

private:
    friend class Socket;
    using Deadline = std::pair<Socket::Clock::time_point, Socket*>;

    // Inline, so that a socket run without a loop (the fuzz targets') does
    // not link the loop's wait.
    void scheduleTimer(Socket* socket) { timers.emplace(socket->timerDue, socket); }
    void cancelTimer(Socket* socket) { timers.erase({socket->timerDue, socket}); }
    void fireTimers();
    void serveQueues(platform::Poller& poller);
    void startWatching(platform::Poller& poller, Socket* socket);
    void stopWatching(Socket* socket);
    void noteHeld(Socket* socket);
    void resumeHeld(bool all);
    int waitTimeout() const;

    // Loop thread only. A member rather than a local of `run` so that the
    // sockets it still holds are destroyed with the loop.
    std::vector<Socket*> watched;
    // Listeners that pause their accepts after running out of descriptors.
    std::vector<Socket*> held;
    // The timers of watched sockets, nearest first.
    std::set<Deadline> timers;
};

} // namespace sockline
