/*
 * Carries a blocking TCP connection over POSIX sockets. connect resolves the host, takes the first
 * address that answers and stores its descriptor in handle, which receiveSome, sendAll and close
 * then use. A handle of all ones means no connection, so the destructor can call close after an
 * explicit close without closing a descriptor twice.
 */
#include "cpu-probe-server/stand-in/blocking_client.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{

constexpr std::uintptr_t none = ~std::uintptr_t{0};

int fdOf(std::uintptr_t handle)
{
    return static_cast<int>(handle);
}

} // namespace

BlockingClient::~BlockingClient()
{
    close();
}

bool BlockingClient::connect(const char* host, const char* service, std::string& error)
{
    addrinfo hints{};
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
    // A failed attempt puts fd back to -1, which keeps the loop going to the next address; the
    // first success ends it.
    for (addrinfo* entry = list; entry != nullptr && fd < 0; entry = entry->ai_next)
    {
        fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd >= 0 && ::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0)
        {
            // Taken before ::close, which may overwrite errno.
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
    // After 60 seconds a blocked call fails with EAGAIN; the loops below retry only EINTR, so the
    // timeout reaches the caller as a failure.
    timeval timeout{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    handle = static_cast<std::uintptr_t>(fd);
    return true;
}

long BlockingClient::receiveSome(std::uint8_t* data, std::size_t size)
{
    for (;;)
    {
        const ssize_t got = ::recv(fdOf(handle), data, size, 0);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        return got < 0 ? -1 : static_cast<long>(got);
    }
}

bool BlockingClient::sendAll(const std::uint8_t* data, std::size_t size, std::string& error)
{
    while (size > 0)
    {
        // MSG_NOSIGNAL: a server that has gone gives EPIPE, not a signal.
        const ssize_t sent = ::send(fdOf(handle), data, size, MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            error = std::strerror(errno);
            return false;
        }
        // send may take only part of the data: if 50 of 80 bytes go out, the next pass sends the
        // other 30.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void BlockingClient::close()
{
    if (handle != none)
    {
        ::close(fdOf(handle));
        handle = none;
    }
}
