// 80-byte ping-pong over loopback. One client: an echo server on the socket
// library against a plain blocking-socket echo server. 10, 100 and 1000
// clients at once: the library's loop against a plain one-thread epoll echo
// loop, driven by the same client threads. Baseline and library alternate,
// round after round, in one run; medians and the spread are printed. Every
// phase runs for a fixed time and talks to 127.0.0.1 only.
#include "host-support/blocking_client.h"
#include "host-support/listener.h"
#include "sockline/event_loop.h"
#include "sockline/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// The cast cuts the value to whole clock ticks. Without it, adding fractional seconds to a time
// point would give a type that does not convert back to Clock::time_point.
Clock::duration lasting(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
constexpr std::size_t messageSize = 80;

// A listener on a free loopback port, which it names; a benchmark without one
// measures nothing.
int listenOnLoopback(bool blocking, int backlog, std::uint16_t& port)
{
    hostsupport::Listener listener;
    // Port 0 lets the kernel pick a free port, which is why the number has to be read back
    // afterwards.
    if (!listener.open("127.0.0.1", 0, backlog))
    {
        std::perror("sockline-bench: loopback listener");
        std::exit(1);
    }
    listener.setBlocking(blocking);
    port = listener.port();
    // The descriptor passes to the caller, who has to close it.
    return listener.release();
}

// The epoll baseline's echo on its own non-blocking sockets.
bool writeAll(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. The default
        // signal would end the whole benchmark.
        ssize_t sent = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (sent <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Null when the connection fails.
std::unique_ptr<hostsupport::BlockingClient> connectTo(std::uint16_t port)
{
    auto client = std::make_unique<hostsupport::BlockingClient>();
    if (!client->open())
    {
        return nullptr;
    }
    client->setTimeouts(std::chrono::seconds(5));
    if (!client->connectTo("127.0.0.1", port))
    {
        return nullptr;
    }
    return client;
}

// Ping-pongs until `until`; returns the round trips done.
std::uint64_t pingPong(hostsupport::BlockingClient& client, Clock::time_point until)
{
    char message[messageSize];
    std::memset(message, 'p', sizeof message);
    std::uint64_t trips = 0;
    while (Clock::now() < until)
    {
        // The clock is read once per 64 round trips to keep its cost out of the rate. A run may
        // therefore go past its deadline by up to a batch, so callers divide by the time that
        // really passed.
        for (int i = 0; i < 64; ++i)
        {
            if (!client.sendAll(message, sizeof message) || !client.receiveAll(message, sizeof message))
            {
                // Round trips completed before the failure still count.
                return trips;
            }
            ++trips;
        }
    }
    return trips;
}

// The baseline: a thread per connection that echoes with blocking calls.
class BlockingServer
{
public:
    // The port is listening once the constructor returns, so a client may connect before serve()
    // reaches its accept; the connection waits in the backlog.
    BlockingServer() { listener = listenOnLoopback(true, 128, port); }
    ~BlockingServer()
    {
        // A worker ends only when its connection does, so the clients must be closed before the
        // server is destroyed. serve() must have returned too, because it adds to this vector.
        for (std::thread& worker : workers)
        {
            worker.join();
        }
        ::close(listener);
    }
    // Accepts `count` connections, each served until its client closes.
    void serve(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
            {
                return;
            }
            // The descriptor is captured by value, since the loop variable is gone by the time the
            // thread may run.
            workers.emplace_back(
                [fd]
                {
                    hostsupport::BlockingClient peer;
                    peer.adopt(fd);
                    char message[messageSize];
                    // The echo goes on until a receive or a send fails, which includes the client
                    // closing.
                    while (peer.receiveAll(message, sizeof message) && peer.sendAll(message, sizeof message))
                    {
                    }
                });
        }
    }
    std::uint16_t port = 0;

private:
    int listener = -1;
    std::vector<std::thread> workers;
};

// The same echo on the socket library: one loop thread for every connection.
class LoopServer
{
public:
    LoopServer()
    {
        auto* listener = new sockline::Socket;
        if (!listener->listen("127.0.0.1", "0"))
        {
            std::puts("cannot listen on 127.0.0.1");
            std::exit(1);
        }
        port = listener->localPort();
        // The callback is in place before the socket joins the loop and before the thread starts,
        // so no connection can arrive without a handler.
        listener->acceptCallbacks.push_back(
            [this](sockline::Socket* self)
            {
                sockline::Socket* connection = self->accept();
                if (connection == nullptr)
                {
                    return;
                }
                connection->receiveCallbacks.push_back(
                    [](sockline::Socket* socket, const std::uint8_t* data, std::size_t size)
                    {
                        // Whatever has arrived is echoed at once, even part of a message; the
                        // clients count bytes until they have all 80. The next receive has to be
                        // requested again each time, or the connection would fall silent after one
                        // echo.
                        socket->send(data, size);
                        socket->recv(messageSize);
                    });
                connection->recv(messageSize);
                loop.addSocket(connection);
            });
        loop.addSocket(listener);
        // This is set before the thread exists, so the store cannot come after a stop() from the
        // destructor and undo it.
        loop.running = true;
        thread = std::thread([this] { loop.run(); });
    }
    ~LoopServer()
    {
        loop.stop();
        // The thread uses loop, so it has to end before the members are destroyed.
        thread.join();
    }
    std::uint16_t port = 0;

private:
    sockline::EventLoop loop;
    std::thread thread;
};

// The baseline for many clients: one thread, level-triggered epoll, one read
// per readiness into an 80-byte frame, the frame written back when full.
class EpollServer
{
public:
    EpollServer()
    {
        // The listener is non-blocking because serve() accepts until there is nothing left; a
        // blocking one would stall the only thread there. The long backlog takes the burst of up
        // to 1000 connecting clients.
        listener = listenOnLoopback(false, SOMAXCONN, port);
        // serve() waits without a timeout, so it needs a descriptor that can wake it. The
        // destructor's write makes this one readable.
        stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        poller = ::epoll_create1(EPOLL_CLOEXEC);
        add(listener);
        add(stopFd);
        // The thread starts last, when the descriptors it reads are all set.
        thread = std::thread([this] { serve(); });
    }
    ~EpollServer()
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stopFd, &one, sizeof one);
        // frames belongs to the serving thread while that runs, so the remaining connections are
        // closed only after the join.
        thread.join();
        for (auto& [fd, frame] : frames)
        {
            ::close(fd);
        }
        ::close(poller);
        ::close(stopFd);
        ::close(listener);
    }
    std::uint16_t port = 0;

private:
    struct Frame
    {
        char bytes[messageSize];
        // Between events this stays below messageSize, as a full frame resets it. A receive
        // therefore never asks for zero bytes, whose result of 0 would look like a closed
        // connection.
        std::size_t have = 0;
    };

    void add(int fd)
    {
        epoll_event entry{};
        // Without EPOLLET the poller reports a descriptor again while data is left, so a single
        // receive per event loses nothing.
        entry.events = EPOLLIN;
        entry.data.fd = fd;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &entry);
    }

    void serve()
    {
        epoll_event ready[256];
        for (;;)
        {
            // An interrupted wait returns -1; the loop below is then skipped and the wait starts
            // again.
            int count = ::epoll_wait(poller, ready, 256, -1);
            for (int i = 0; i < count; ++i)
            {
                int fd = ready[i].data.fd;
                if (fd == stopFd)
                {
                    return;
                }
                if (fd == listener)
                {
                    for (int accepted;
                         (accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
                    {
                        frames[accepted] = Frame{};
                        add(accepted);
                    }
                    continue;
                }
                Frame& frame = frames[fd];
                // Only the missing part is asked for: with 50 bytes held the request is for 30, so
                // a frame never takes bytes of the next message.
                ssize_t got = ::recv(fd, frame.bytes + frame.have, messageSize - frame.have, 0);
                if (got <= 0)
                {
                    // EAGAIN and EINTR only mean that nothing was read this time, so the
                    // connection stays. An orderly close or any other error ends it.
                    if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    {
                        ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                        ::close(fd);
                        // Erasing the entry keeps the destructor from closing the same number
                        // twice. It also invalidates frame, so the code must not go on to use it.
                        frames.erase(fd);
                    }
                    continue;
                }
                frame.have += static_cast<std::size_t>(got);
                if (frame.have == messageSize)
                {
                    frame.have = 0;
                    writeAll(fd, frame.bytes, messageSize);
                }
            }
        }
    }

    int listener = -1;
    int stopFd = -1;
    int poller = -1;
    std::unordered_map<int, Frame> frames;
    std::thread thread;
};

// Returns round trips per second, or 0 when there was no connection. acceptor is null for a server
// that accepts on its own thread.
double onePair(std::uint16_t port, double seconds, std::thread* acceptor)
{
    auto client = connectTo(port);
    if (acceptor != nullptr)
    {
        // After this join the worker for the connection has been created and serve() no longer
        // touches the server, which its destructor relies on.
        acceptor->join();
    }
    if (client == nullptr)
    {
        return 0;
    }
    auto start = Clock::now();
    std::uint64_t trips = pingPong(*client, start + lasting(seconds));
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // The connection is closed once the time has been taken and before the caller destroys its
    // server. The blocking server's destructor waits for a worker that ends only at this close.
    client.reset();
    return static_cast<double>(trips) / elapsed;
}

double blockingPair(double seconds)
{
    BlockingServer server;
    std::thread acceptor([&] { server.serve(1); });
    return onePair(server.port, seconds, &acceptor);
}

double loopPair(double seconds)
{
    LoopServer server;
    return onePair(server.port, seconds, nullptr);
}

// One client thread's share of the connections: each one writes a message,
// waits for all of its echo, and writes the next.
std::uint64_t driveShare(const std::vector<hostsupport::BlockingClient*>& fds, Clock::time_point until)
{
    int poller = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<std::size_t> have(fds.size(), 0);
    char message[messageSize];
    std::memset(message, 'p', sizeof message);
    for (std::size_t i = 0; i < fds.size(); ++i)
    {
        epoll_event entry{};
        entry.events = EPOLLIN;
        // The position is stored instead of the descriptor, so that an event leads straight to
        // both fds[i] and have[i].
        entry.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, fds[i]->nativeHandle(), &entry);
        // This first message sets the exchange going. From then on each connection has one message
        // under way, and the next is sent only after the whole echo.
        fds[i]->sendAll(message, sizeof message);
    }
    std::uint64_t trips = 0;
    epoll_event ready[256];
    while (Clock::now() < until)
    {
        // The wait is limited to 10 ms so that the deadline is noticed even when no echo arrives.
        int count = ::epoll_wait(poller, ready, 256, 10);
        for (int k = 0; k < count; ++k)
        {
            std::size_t i = ready[k].data.u64;
            char echo[messageSize];
            // The echoed bytes are counted but not compared. The limit keeps the count from
            // passing messageSize, so with 30 bytes in hand at most 50 more are read.
            const long got = fds[i]->receiveSome(echo, messageSize - have[i]);
            if (got <= 0)
            {
                continue;
            }
            have[i] += static_cast<std::size_t>(got);
            if (have[i] == messageSize)
            {
                have[i] = 0;
                ++trips;
                fds[i]->sendAll(message, sizeof message);
            }
        }
    }
    ::close(poller);
    return trips;
}

// `clients` connections driven by a few client threads; the aggregate rate.
double manyClients(std::uint16_t port, int clients, double seconds)
{
    std::vector<std::unique_ptr<hostsupport::BlockingClient>> fds;
    for (int i = 0; i < clients; ++i)
    {
        if (auto client = connectTo(port))
        {
            fds.push_back(std::move(client));
        }
    }
    constexpr std::size_t threadCount = 4;
    // There are never more shares than connections. With none connected there are no shares and no
    // threads, the modulo below is not reached, and the total is 0.
    std::vector<std::vector<hostsupport::BlockingClient*>> shares(std::min(threadCount, fds.size()));
    for (std::size_t i = 0; i < fds.size(); ++i)
    {
        // Connections are dealt out in turn: 10 clients over four threads give 3, 3, 2 and 2.
        shares[i % shares.size()].push_back(fds[i].get());
    }
    // The vector gets its full size before the threads start. Each thread writes only its own
    // element, so no lock is needed as long as it is not resized.
    std::vector<std::uint64_t> trips(shares.size());
    std::vector<std::thread> threads;
    // The clock starts after all connections are made, so connecting is not part of the rate.
    auto start = Clock::now();
    auto until = start + lasting(seconds);
    for (std::size_t t = 0; t < shares.size(); ++t)
    {
        threads.emplace_back([&, t] { trips[t] = driveShare(shares[t], until); });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const std::size_t connected = fds.size();
    // The shares hold plain pointers into fds, so it may be cleared only after the joins. The
    // number connected is saved first, because clearing sets the size to 0.
    fds.clear();
    std::uint64_t total = 0;
    for (std::uint64_t count : trips)
    {
        total += count;
    }
    if (static_cast<int>(connected) != clients)
    {
        std::printf("  (only %zu of %d clients connected)\n", connected, clients);
    }
    return static_cast<double>(total) / elapsed;
}

double epollMany(int clients, double seconds)
{
    EpollServer server;
    return manyClients(server.port, clients, seconds);
}

double loopMany(int clients, double seconds)
{
    LoopServer server;
    return manyClients(server.port, clients, seconds);
}

struct Spread
{
    double median;
    double low;
    double high;
};

Spread spread(std::vector<double> values)
{
    // values is a copy, so the caller's order by round survives. It must not be empty. An even
    // number of values yields the upper of the two middle ones: index 2 of four.
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Runs baseline and library in turn, `rounds` times, and prints both rates
// and the ratio with their spread over the rounds.
void compare(const char* title, const char* baseName, int rounds, double (*base)(), double (*ours)(), double aim)
{
    std::vector<double> bases;
    std::vector<double> mine;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round)
    {
        bases.push_back(base());
        mine.push_back(ours());
        // Each ratio pairs two neighbouring runs, so slow drift of the machine largely cancels.
        // Its median can differ from the ratio of the medians: 100, 200, 400 against 90, 220, 300
        // gives ratios 0.90, 1.10, 0.75 with median 0.90, while the medians give 1.10. A baseline
        // of 0 counts as ratio 0.
        ratios.push_back(bases.back() > 0 ? mine.back() / bases.back() : 0.0);
    }
    Spread b = spread(bases);
    Spread m = spread(mine);
    Spread r = spread(ratios);
    std::printf("%s (median of %d interleaved rounds, range in brackets)\n", title, rounds);
    std::printf("  %-22s %10.0f round trips/s  [%.0f .. %.0f]\n", baseName, b.median, b.low, b.high);
    std::printf("  %-22s %10.0f round trips/s  [%.0f .. %.0f]\n", "sockline:", m.median, m.low, m.high);
    // The aim is only printed beside the result; missing it does not change the exit status.
    std::printf("  %-22s %10.2f  [%.2f .. %.2f] (aim: at least %.2f)\n", "ratio:", r.median, r.low, r.high, aim);
}

// compare() takes plain function pointers, and only a lambda without captures converts to one. The
// settings of a phase therefore reach the lambdas through these two variables.
double phaseSeconds = 1.0;
int phaseClients = 1;

} // namespace

int main(int argc, char** argv)
{
    phaseSeconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // A word such as abc reads as 0 and is turned away here too.
    if (phaseSeconds <= 0 || phaseSeconds > 30 || rounds < 1 || rounds > 50)
    {
        std::puts("usage: sockline-bench [seconds per phase, at most 30] [rounds, at most 50]");
        return 1;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Both ends of each connection live in this process, so 1000 clients need more than 2000
    // descriptors. The soft limit is raised to the hard one, which needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    compare(
        "80-byte ping-pong over loopback, one client", "blocking sockets:", rounds,
        [] { return blockingPair(phaseSeconds); }, [] { return loopPair(phaseSeconds); }, 0.80);
    for (int clients : {10, 100, 1000})
    {
        // This has to be set before compare() runs, because the lambdas read it at each call.
        phaseClients = clients;
        std::string title = "80-byte ping-pong, " + std::to_string(clients) + " concurrent clients";
        compare(
            title.c_str(), "plain epoll loop:", rounds, [] { return epollMany(phaseClients, phaseSeconds); },
            [] { return loopMany(phaseClients, phaseSeconds); }, 1.00);
    }
    return 0;
}
