// Test helpers: a loop on its own thread behind a listening socket on
// 127.0.0.1, plain blocking clients with time-outs, and a log of callbacks.
// The plain listeners and pairs are the host's own (loopback_posix.cpp or
// loopback_windows.cpp).
#pragma once

#include "host-support/blocking_client.h"
#include "sockline/event_loop.h"
#include "sockline/socket.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sockline::test
{

using namespace std::chrono_literals;
inline constexpr auto deadline = 10s;

// What the callbacks saw, one line each, in the order they ran.
class Log
{
public:
    void add(std::string line);
    // Waits until there are `count` lines (or the deadline); returns them all.
    std::vector<std::string> waitFor(std::size_t count);
    std::vector<std::string> lines();

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> entries;
};

// Appends logging callbacks for receives ("receive N data"), sends
// ("send N data"), errors ("error N") and disconnects ("disconnect").
void logEverything(Socket* socket, Log& log);

// Tells when a socket has been destroyed: the token lives in a callback and
// signals when the callback list goes.
class Lifetime
{
public:
    explicit Lifetime(Socket* socket);
    bool waitDestroyed();
    bool alive() const;

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool destroyed = false;
    };
    std::shared_ptr<State> state;
};

// Waits on the lines of a socket test: a count that callbacks raise.
class Counter
{
public:
    void add();
    // Waits until the count reaches `count` (or the deadline); returns it.
    std::size_t waitFor(std::size_t count);
    std::size_t now();

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t value = 0;
};

// A loop on its own thread with a listener on 127.0.0.1 and an ephemeral
// port. `onAccept` runs on the loop thread for each connection, before the
// new socket is handed to the loop.
class Server
{
public:
    explicit Server(std::function<void(Socket*)> onAccept, bool startNow = true);
    ~Server();
    void start();
    std::thread::id loopThread() const { return thread.get_id(); }
    std::uint16_t port = 0;
    // Accept callbacks whose `accept` gave no socket.
    Counter failedAccepts;
    EventLoop loop;

private:
    std::function<void(Socket*)> onAccept;
    std::thread thread;
};

// Runs a loop on its own thread until destroyed.
class LoopThread
{
public:
    explicit LoopThread(EventLoop& loop);
    ~LoopThread();

private:
    EventLoop& loop;
    std::thread thread;
};

// A plain socket of the host, without the library.
using RawSocket = platform::Handle;
inline constexpr RawSocket noSocket = platform::invalidHandle;

// A blocking loopback client; reads and writes give up after the deadline.
// Tests that fill the connection turn blocking off and use the client's own
// sendSome, receiveSome and waits.
class Client : public hostsupport::BlockingClient
{
public:
    explicit Client(std::uint16_t port);
    Client() = default;
    // `count` clients whose connection attempts all start at once.
    static std::vector<std::unique_ptr<Client>> connectAtOnce(std::uint16_t port, std::size_t count);

    // Connects a socket made earlier with `open` (no descriptor needed now).
    bool connectTo(std::uint16_t port);
    void write(const std::string& bytes);
    // Exactly `count` bytes, or fewer if the peer closed or the deadline passed.
    std::string read(std::size_t count);
    // True when the server closed the connection (reads end of stream).
    bool waitEndOfStream();
};

// Bytes that `fd` holds unread, or -1.
int unread(RawSocket fd);
// Waits until `fd` holds no unread bytes, or the deadline; true if it does not.
bool waitDrained(RawSocket fd);
// Waits until `fd` holds unread bytes, or the deadline.
bool waitUnread(RawSocket fd);

// Raises the open-file limit to its hard limit; returns the new soft limit
// (a host without such a limit gives the largest size).
std::size_t raiseFileLimit();

// A connected pair over loopback without the library: {server side, client}.
std::pair<RawSocket, RawSocket> connectedPair();
void closeRaw(RawSocket fd);
// Ends the socket's sending side, so that a send on it fails at once...
void shutdownSending(RawSocket fd);
// ...with this error.
int sendAfterShutdownError();
// A plain listener on 127.0.0.1 with an ephemeral port.
RawSocket holdPort(bool reuseAddress, std::uint16_t& port);
// Waits until `listener` has a connection to accept, or the deadline.
bool waitAcceptable(RawSocket listener);
// An accepted connection over an IPv6 listener on `listenAddress`, from a
// client that connects to `connectAddress` (IPv4 or IPv6), with the peer
// address as the accepted socket reports it; false when the host has no IPv6.
bool peerOverIPv6Listener(const char* listenAddress, const char* connectAddress, platform::PeerAddress& peer);

} // namespace sockline::test
