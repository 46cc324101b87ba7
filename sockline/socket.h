// A non-blocking TCP socket driven by the event loop: transfers are started
// by calls that return at once, and their outcomes come back through callback
// lists that the loop runs.
#pragma once

#include "sockline/callbacks.h"
#include "sockline/io_request.h"
#include "sockline/platform.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sockline
{

class EventLoop;
struct LoopStandIn;

// Ownership: sockets live on the heap. Once handed to EventLoop::addSocket
// a socket belongs to the loop, which destroys it after its removal; nobody
// else deletes it.
//
// Threads: `send` and `recv` may be called from any thread, including from
// inside a callback. Everything else, and every callback, runs on the loop
// thread. `pending` is pushed from any thread and emptied by the loop only.
//
// Callbacks are appended to the lists before the socket is handed to the loop
// (or from the loop thread), and never from inside a callback of the same
// list. They run in the order they were added.
class Socket
{
public:
    // A socket without a handle, to be opened with `listen`.
    Socket();
    // A socket for a connected handle, such as one from `accept`. If its
    // event cannot be created, the handle is closed and the socket has none.
    explicit Socket(platform::Handle accepted);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Opens a listening socket. Call before the socket is handed to the loop.
    // False, and no handle, on any failure; `listenError` then tells the
    // system's reason.
    bool listen(const std::string& host, const std::string& service);
    // The system's error code of the last failed `listen` (an errno, or a
    // Winsock code); 0 when the host and service did not resolve.
    int listenError() const { return listenFailure; }
    // One waiting connection as a new heap socket, or null when there is none
    // or it could not be set up. Out of descriptors or memory, the listener
    // pauses; the next connection is offered once it is taken.
    Socket* accept();
    // Copies `size` bytes and starts sending them; false on a closed socket.
    bool send(const void* data, std::size_t size);
    // Starts a receive of exactly `size` bytes; false on a closed socket.
    bool recv(std::size_t size);
    // Closes the handle and gives back the in-flight requests.
    void close();
    // Run by the loop when the socket's event or handle is ready.
    void processEvents();
    // The failure path: error callbacks, then shutdown and close.
    void handleError(std::int32_t error);
    // The bound port, or 0 without a handle.
    std::uint16_t localPort() const;
    // The connected peer's numeric address; false without a handle or peer.
    bool peerAddress(platform::PeerAddress& out) const;
    // Turns off the delay of small sends; false without a handle.
    bool setNoDelay();
    // How long the peer has been quiet: since the connection was made
    // (waiting in the listener's backlog included) or since its last bytes;
    // zero without a handle or where the system does not tell.
    std::chrono::milliseconds quietFor() const;
    // Runs the timer callbacks once `delay` has passed, unless `stopTimer`
    // comes first or the socket leaves its loop first; a second start moves
    // the deadline. The time runs from this call, also for a socket not yet
    // handed to the loop. A socket that its timer callbacks close leaves the
    // loop as after a disconnect (whose callbacks do not run).
    void startTimer(std::chrono::milliseconds delay);
    void stopTimer();

    // The system handle, invalidHandle once closed or never opened; for
    // callers that must act on the connection below the library.
    platform::Handle nativeHandle() const { return handle; }

    std::vector<AcceptCallback> acceptCallbacks;
    std::vector<DisconnectCallback> disconnectCallbacks;
    std::vector<SendCallback> sendCallbacks;
    std::vector<ReceiveCallback> receiveCallbacks;
    std::vector<ErrorCallback> errorCallbacks;
    std::vector<TimerCallback> timerCallbacks;

private:
    friend class EventLoop;
    // The fuzz targets' in-memory platform, which runs a socket as the loop would.
    friend struct LoopStandIn;
    using Clock = std::chrono::steady_clock;

    // Requests the loop is serving, one queue per direction in start order.
    // Loop thread only.
    struct InFlight
    {
        RequestQueue sends;
        RequestQueue receives;
    };

    // Hands a filled request to the loop.
    void start(IoRequest* request);

    Socket* queueLink = nullptr;
    platform::Handle handle = platform::invalidHandle;
    platform::Event event;
    InFlight inFlight;
    std::atomic<IoRequest*> pending{nullptr};

    struct Outcome
    {
        bool endOfStream = false;
        int error = 0;
    };

    Socket* acceptNow(int& error);
    void holdAccepts();
    void resumeAccepts();
    void serveAccepts();
    void takePending();
    Outcome moveSends();
    Outcome moveReceives(bool read, bool drain);
    void report();
    void releaseInFlight();
    void updateInterest();
    bool isOpen() const;
    void fireTimer();

    // Loop-thread state that keeps transfers in the order they were started.
    std::uint64_t nextSequence = 0;
    std::vector<IoRequest*> finishedSends;
    std::vector<IoRequest*> finishedReceives;
    // Bytes (and a charge per request) of sends not yet gone; while the
    // handle takes no more and this is over the limit, receives wait, so a
    // peer that sends and never reads cannot make the queue grow forever.
    std::size_t sendBacklog = 0;
    bool sendsStalled = false;

    // Why the constructor left the socket without a handle (an errno).
    int setupError = 0;
    int listenFailure = 0;

    // A listener whose accept ran out of descriptors or memory stops
    // watching for connections until `resumeAt`, or until the loop frees a
    // socket; the episode lasts until an accept succeeds.
    bool acceptsHeld = false;
    bool exhausted = false;
    Clock::time_point resumeAt{};
    Socket* acceptedAhead = nullptr; // taken while exhausted, for the next `accept`

    // The loop's bookkeeping; see EventLoop.
    std::atomic<bool> added{false};
    std::atomic<bool> removalQueued{false};
    Socket* removeLink = nullptr;
    std::size_t watchedIndex = 0;
    bool watchedByLoop = false;
    bool inHeldList = false;
    // The timer's deadline, on `timerLoop`'s list while the loop watches it.
    bool timerSet = false;
    Clock::time_point timerDue{};
    EventLoop* timerLoop = nullptr;
};

} // namespace sockline
