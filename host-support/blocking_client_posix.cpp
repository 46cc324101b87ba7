/*
 * Carries out the TCP client and the listener on POSIX sockets, with descriptors as handles and -1
 * for none. A client gets its descriptor from connect, or from open followed by connectTo or
 * startConnect, and then sends and receives through it; a listener gets one from open and hands
 * out accepted ones. Opening either closes the descriptor held before, and close resets the
 * handle, so a second close does nothing. Sockets are made close-on-exec, so a program started by
 * exec does not inherit them.
 */
#include "host-support/blocking_client.h"
#include "host-support/listener.h"
#include "host-support/system_error_text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace hostsupport
{

namespace
{

bool waitFor(int fd, short what, std::chrono::milliseconds limit)
{
    pollfd entry{fd, what, 0};
    // poll skips a negative descriptor and would sleep out the whole limit, so an absent handle is
    // answered at once. A count above 0 also covers a hang-up or an error, which the next send or
    // receive then reports.
    return fd >= 0 && ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

} // namespace

bool BlockingClient::connect(const char* host, const char* service, std::string& error)
{
    close();
    addrinfo hints{};
    // AF_UNSPEC asks for IPv6 and IPv4 addresses alike; the loop below tries them in the order
    // given.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int resolved = ::getaddrinfo(host, service, &hints, &list);
    if (resolved != 0)
    {
        error = std::string("cannot resolve ") + host + ": " + ::gai_strerror(resolved);
        return false;
    }
    int fd = -1;
    int failure = 0;
    for (addrinfo* entry = list; entry != nullptr && fd < 0; entry = entry->ai_next)
    {
        fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd >= 0 && ::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0)
        {
            // Taken before the close, which may overwrite errno; after several failed connects the
            // last one is reported.
            failure = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0)
    {
        error = std::string("cannot connect to ") + host + ":" + service + ": " + std::strerror(failure);
        return false;
    }
    handle = fd;
    return true;
}

bool BlockingClient::open()
{
    close();
    handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return connected();
}

void BlockingClient::setTimeouts(std::chrono::milliseconds limit)
{
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
    // 1500 ms becomes 1 s and 500000 us. A zero timeval would mean no time-out at all.
    timeout.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

void BlockingClient::setNoDelay()
{
    int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void BlockingClient::setBlocking(bool blocking)
{
    const int flags = ::fcntl(handle, F_GETFL);
    ::fcntl(handle, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

bool BlockingClient::sendAll(const void* bytes, std::size_t size, std::string* error)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    while (size > 0)
    {
        // MSG_NOSIGNAL: a server that has gone gives EPIPE, not a signal.
        const ssize_t sent = ::send(handle, data, size, MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EINTR)
            {
                // A signal came before any byte was taken, so data and size still hold and the
                // same send is repeated.
                continue;
            }
            if (error != nullptr)
            {
                *error = std::strerror(errno);
            }
            return false;
        }
        // send may take only a part, so the rest goes in the next round; a failure there leaves
        // the first part sent.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

long BlockingClient::sendSome(const void* data, std::size_t size)
{
    const ssize_t sent = ::send(handle, data, size, MSG_NOSIGNAL);
    if (sent < 0)
    {
        // A full send buffer is no failure. When a send time-out passes, errno is the same, so
        // that gives 0 too.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    return static_cast<long>(sent);
}

long BlockingClient::receiveSome(void* data, std::size_t size)
{
    for (;;)
    {
        const ssize_t got = ::recv(handle, data, size, 0);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        // 0 passes through as the end of the stream; a receive time-out comes out as -1.
        return got < 0 ? -1 : static_cast<long>(got);
    }
}

bool BlockingClient::waitReadable(std::chrono::milliseconds limit) const
{
    return waitFor(handle, POLLIN, limit);
}

bool BlockingClient::waitWritable(std::chrono::milliseconds limit) const
{
    return waitFor(handle, POLLOUT, limit);
}

void BlockingClient::close()
{
    if (connected())
    {
        ::close(handle);
        handle = none;
    }
}

void BlockingClient::reset()
{
    if (connected())
    {
        // Lingering for 0 seconds makes close drop unsent data and send a reset, so it must be set
        // first.
        linger hard{1, 0};
        ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close();
    }
}

} // namespace hostsupport

namespace hostsupport
{

Listener::~Listener()
{
    close();
}

bool Listener::open(const char* address, std::uint16_t port, int backlog, bool reuseAddress)
{
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    const int on = 1;
    // The chain stops at the first step that fails, and one branch cleans up after any of them;
    // handle is set only once listen has succeeded.
    if (fd < 0 || ::inet_pton(AF_INET, address, &bound.sin_addr) != 1 ||
        (reuseAddress && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || ::listen(fd, backlog) != 0)
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
        return false;
    }
    handle = fd;
    return true;
}

std::uint16_t Listener::port() const
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Asks the system, since open with port 0 leaves the choice of port to it.
    if (handle == none || ::getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    {
        return 0;
    }
    return ntohs(bound.sin_port);
}

void Listener::setBlocking(bool blocking)
{
    const int flags = ::fcntl(handle, F_GETFL);
    ::fcntl(handle, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

bool Listener::waitAcceptable(std::chrono::milliseconds limit) const
{
    return waitFor(handle, POLLIN, limit);
}

Listener::Handle Listener::accept()
{
    return handle == none ? none : ::accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
}

void Listener::close()
{
    if (handle != none)
    {
        ::close(handle);
        handle = none;
    }
}

bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", sizeof request.ifr_name - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up && (request.ifr_flags & IFF_UP) == 0)
    {
        // Adds the flag to those just read, so the others are kept. An interface already up is not
        // written to, which would need privileges.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (fd >= 0)
    {
        ::close(fd);
    }
    return up;
}

} // namespace hostsupport

namespace hostsupport
{

std::string systemErrorText(int error)
{
    return std::strerror(error);
}

} // namespace hostsupport
