// Test helpers: a loop on its own thread behind a listening socket on
// 127.0.0.1, plain blocking clients with time-outs, and a log of callbacks.
#pragma once

#include "sockline/network_thread.h"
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
    NetworkThread loop;

private:
    std::function<void(Socket*)> onAccept;
    std::thread thread;
};

// Runs a loop on its own thread until destroyed.
class LoopThread
{
public:
    explicit LoopThread(NetworkThread& loop);
    ~LoopThread();

private:
    NetworkThread& loop;
    std::thread thread;
};

// A blocking loopback client; reads and writes give up after the deadline.
class Client
{
public:
    explicit Client(std::uint16_t port);
    Client() = default;
    ~Client();
    // `count` clients whose connection attempts all start at once.
    static std::vector<std::unique_ptr<Client>> connectAtOnce(std::uint16_t port, std::size_t count);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects a socket made earlier (no descriptor needed now).
    bool connectTo(std::uint16_t port);
    bool connected() const { return fd >= 0; }
    void write(const std::string& bytes);
    // Exactly `count` bytes, or fewer if the peer closed or the deadline passed.
    std::string read(std::size_t count);
    // True when the server closed the connection (reads end of stream).
    bool waitEndOfStream();
    void close();
    // Closes with a reset instead of an orderly close.
    void reset();

    int fd = -1;
};

// Waits until `fd` holds no unread bytes, or the deadline; true if it does not.
bool waitDrained(int fd);
// Waits until `fd` holds unread bytes, or the deadline.
bool waitUnread(int fd);

// Raises the open-file limit to its hard limit; returns the new soft limit.
std::size_t raiseFileLimit();

// A connected pair over loopback without the library: {server side, client}.
std::pair<int, int> connectedPair();

} // namespace sockline::test
