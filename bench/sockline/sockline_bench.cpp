// 80-byte ping-pong over loopback: an echo server on the socket library
// against a plain blocking-socket echo server, with the same blocking client,
// one client at a time and then 100 at once. Every phase runs for a fixed
// time and talks to 127.0.0.1 only.
#include "sockline/network_thread.h"
#include "sockline/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

Clock::duration lasting(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
constexpr std::size_t messageSize = 80;

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool readExactly(int fd, char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        ssize_t got = ::recv(fd, data + done, size - done, 0);
        if (got <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        ssize_t sent = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (sent <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

int connectTo(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Ping-pongs until `until`; returns the round trips done.
std::uint64_t pingPong(int fd, Clock::time_point until)
{
    char message[messageSize];
    std::memset(message, 'p', sizeof message);
    std::uint64_t trips = 0;
    while (Clock::now() < until)
    {
        for (int i = 0; i < 64; ++i)
        {
            if (!writeAll(fd, message, sizeof message) || !readExactly(fd, message, sizeof message))
            {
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
    BlockingServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 128);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~BlockingServer()
    {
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
            workers.emplace_back(
                [fd]
                {
                    char message[messageSize];
                    while (readExactly(fd, message, sizeof message) && writeAll(fd, message, sizeof message))
                    {
                    }
                    ::close(fd);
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
                        socket->send(data, size);
                        socket->recv(messageSize);
                    });
                connection->recv(messageSize);
                loop.addSocket(connection);
            });
        loop.addSocket(listener);
        loop.running = true;
        thread = std::thread([this] { loop.run(); });
    }
    ~LoopServer()
    {
        loop.stop();
        thread.join();
    }
    std::uint16_t port = 0;

private:
    sockline::NetworkThread loop;
    std::thread thread;
};

double onePair(std::uint16_t port, double seconds, std::thread* acceptor)
{
    int fd = connectTo(port);
    if (acceptor != nullptr)
    {
        acceptor->join();
    }
    if (fd < 0)
    {
        return 0;
    }
    auto start = Clock::now();
    std::uint64_t trips = pingPong(fd, start + lasting(seconds));
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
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

// `clients` threads ping-pong at once; returns the aggregate rate.
double manyClients(std::uint16_t port, int clients, double seconds)
{
    std::vector<int> fds;
    for (int i = 0; i < clients; ++i)
    {
        int fd = connectTo(port);
        if (fd >= 0)
        {
            fds.push_back(fd);
        }
    }
    std::vector<std::uint64_t> trips(fds.size());
    std::vector<std::thread> threads;
    auto start = Clock::now();
    auto until = start + lasting(seconds);
    for (std::size_t i = 0; i < fds.size(); ++i)
    {
        threads.emplace_back([&, i] { trips[i] = pingPong(fds[i], until); });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (int fd : fds)
    {
        ::close(fd);
    }
    std::uint64_t total = 0;
    for (std::uint64_t count : trips)
    {
        total += count;
    }
    if (static_cast<int>(fds.size()) != clients)
    {
        std::printf("  (only %zu of %d clients connected)\n", fds.size(), clients);
    }
    return static_cast<double>(total) / elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (seconds <= 0 || seconds > 30)
    {
        std::puts("usage: sockline-bench [seconds per phase, at most 30]");
        return 1;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    constexpr int rounds = 3;
    std::vector<double> blocking;
    std::vector<double> looped;
    for (int round = 0; round < rounds; ++round)
    {
        blocking.push_back(blockingPair(seconds));
        looped.push_back(loopPair(seconds));
    }
    double base = median(blocking);
    double ours = median(looped);
    std::printf("80-byte ping-pong over loopback, one client (median of %d rounds of %.1f s)\n", rounds, seconds);
    std::printf("  blocking sockets:  %10.0f round trips/s\n", base);
    std::printf("  sockline:          %10.0f round trips/s\n", ours);
    std::printf("  ratio:             %10.2f (aim: at least 0.80)\n", base > 0 ? ours / base : 0.0);

    constexpr int clients = 100;
    double threaded = 0;
    {
        BlockingServer server;
        std::thread acceptor([&] { server.serve(clients); });
        threaded = manyClients(server.port, clients, seconds);
        acceptor.join();
    }
    double aggregate = 0;
    {
        LoopServer server;
        aggregate = manyClients(server.port, clients, seconds);
    }
    std::printf("80-byte ping-pong, %d concurrent clients (%.1f s)\n", clients, seconds);
    std::printf("  blocking, a thread per client: %10.0f round trips/s\n", threaded);
    std::printf("  sockline, one loop thread:     %10.0f round trips/s\n", aggregate);
    std::printf("  ratio:                         %10.2f\n", threaded > 0 ? aggregate / threaded : 0.0);
    return 0;
}
