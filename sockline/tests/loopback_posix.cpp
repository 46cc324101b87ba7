// The POSIX side of the test helpers: plain blocking sockets with time-outs.
#include "sockline/tests/loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sockline::test
{

namespace
{

void setTimeouts(int fd)
{
    timeval limit{};
    // Whole seconds only: 10s gives 10, but a deadline under one second would be cut to 0, which
    // means no time-out at all.
    limit.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Turns off Nagle's algorithm, so small writes go out at once instead of waiting for earlier
    // data to be acknowledged.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

namespace
{

bool waitFor(int fd, short what, std::chrono::milliseconds limit)
{
    pollfd waiting{fd, what, 0};
    // A time-out (0) and an error (-1) both give false. A hang-up or socket error counts as ready
    // even when `what` does not ask for it.
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

} // namespace

std::size_t raiseFileLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to the hard one without privileges. The limit is read
    // again afterwards, so the result is the one in force even if the change was refused.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<std::size_t>(limit.rlim_cur);
}

int unread(RawSocket fd)
{
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// The caller owns both descriptors and closes them. Only the client side gets time-outs.
std::pair<RawSocket, RawSocket> connectedPair()
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    // Port 0 in the bind let the system choose; getsockname writes the chosen port into `address`,
    // which the connect below then uses.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setTimeouts(client);
    // One thread can do both ends: the kernel completes the handshake for a listening socket, so
    // connect returns before accept4 is called.
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return {server, client};
}

void closeRaw(RawSocket fd)
{
    ::close(fd);
}

void shutdownSending(RawSocket fd)
{
    ::shutdown(fd, SHUT_WR);
}

int sendAfterShutdownError()
{
    return EPIPE;
}

RawSocket holdPort(bool reuseAddress, std::uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // The option has to be set before bind, which is the call that takes it into account.
    if (reuseAddress)
    {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address = loopbackAddress(0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // The port stays held until the caller closes this descriptor.
    return fd;
}

bool waitAcceptable(RawSocket listener)
{
    // A listener polls as readable when a connection is waiting to be accepted.
    return waitFor(listener, POLLIN, std::chrono::duration_cast<std::chrono::milliseconds>(deadline));
}

bool peerOverIPv6Listener(const char* listenAddress, const char* connectAddress, platform::PeerAddress& peer)
{
    int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    // The steps run in order and stop at the first failure. A host with IPv6 support but no such
    // address, for example no ::1, fails at bind and also gives false.
    if (listener < 0 || ::inet_pton(AF_INET6, listenAddress, &address.sin6_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
    {
        if (listener >= 0)
        {
            ::close(listener);
        }
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int client = -1;
    bool connected = false;
    if (std::string(connectAddress).find(':') == std::string::npos)
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        // Copied without htons, since the listener's port is already in network byte order.
        target.sin_port = address.sin6_port;
        ::inet_pton(AF_INET, connectAddress, &target.sin_addr);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = ::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    else
    {
        client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // After getsockname, `address` holds the listener's own address and port, so it serves as
        // the target as it is.
        connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool got = false;
    if (connected)
    {
        Socket accepted(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        got = accepted.peerAddress(peer);
    }
    ::close(client);
    ::close(listener);
    return got;
}

} // namespace sockline::test
