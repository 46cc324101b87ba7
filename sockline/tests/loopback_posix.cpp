// The POSIX side of the test helpers: plain blocking sockets.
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

// Gives the tests direct POSIX calls on raw descriptors. A listener check goes through a poll
// wrapper bounded by the shared deadline. The IPv6 helper plays listener and client in one thread,
// and uses Socket only to read the accepted peer's address.
bool waitFor(int fd, short what, std::chrono::milliseconds limit)
{
    pollfd waiting{fd, what, 0};
    // A time-out (0) and a failed poll (-1) both give false; an error or hang-up on the descriptor
    // also counts as an event.
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

} // namespace

std::size_t raiseFileLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to the hard one without privileges; reading it back
    // afterwards reports what is really in force.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<std::size_t>(limit.rlim_cur);
}

int unread(RawSocket fd)
{
    int count = 0;
    // -1 keeps a failed query apart from 0, which means nothing is waiting.
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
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

bool waitAcceptable(RawSocket listener)
{
    return waitFor(listener, POLLIN, std::chrono::duration_cast<std::chrono::milliseconds>(deadline));
}

bool peerOverIPv6Listener(const char* listenAddress, const char* connectAddress, platform::PeerAddress& peer)
{
    int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    if (listener < 0 || ::inet_pton(AF_INET6, listenAddress, &address.sin6_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
    {
        if (listener >= 0)
        {
            ::close(listener);
        }
        return false;
    }
    // The port was left 0, so bind chose a free one; this reads it back for the connect below.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int client = -1;
    bool connected = false;
    if (std::string(connectAddress).find(':') == std::string::npos)
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = address.sin6_port;
        ::inet_pton(AF_INET, connectAddress, &target.sin_addr);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = ::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    else
    {
        client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
