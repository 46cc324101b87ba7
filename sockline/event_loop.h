// The event loop that drives every socket of the process. It creates no
// thread: whoever calls `run` lends its thread to the loop, and every socket
// callback runs on that thread.
#pragma once

#include "sockline/platform.h"
#include "sockline/socket.h"

#include <atomic>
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
// thread only; the watched list is the loop thread's alone.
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
};

} // namespace sockline
