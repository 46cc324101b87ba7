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
// when `run` returns stay alive until the NetworkThread itself is destroyed.
//
// Threads: `addSocket`, `removeSocket` and `stop` may be called from any
// thread. The queues are pushed from any thread and emptied by the loop
// thread only; the watched list is the loop thread's alone.
class NetworkThread
{
public:
    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    // Takes ownership and starts watching the socket from the next pass; its
    // removal is appended to the socket's disconnect callbacks. Returns true.
    bool addSocket(Socket* socket);
    // Stops watching the socket and destroys it at the next pass.
    void removeSocket(Socket* socket);
    // Serves the sockets while `running` is set. Returns false when it ends:
    // `running` found clear after a pass, or a failed wait.
    bool run();
    // Clears `running` and wakes the loop, which then returns from `run`.
    void stop();

    std::atomic<bool> running{false};
    platform::Event wakeEvent;
    std::atomic<Socket*> addQueue{nullptr};
    std::atomic<Socket*> removeQueue{nullptr};

private:
    void serveQueues(platform::Poller& poller);

    // Loop thread only. A member rather than a local of `run` so that the
    // sockets it still holds are destroyed with the loop.
    std::vector<Socket*> watched;
};

} // namespace sockline
