/*
 * Carries out the client and the listener on Winsock, where a socket is an unsigned handle and
 * errors come from WSAGetLastError instead of errno. A static initialiser starts Winsock, and
 * connect checks its result before resolving a name. Sockets for connecting and listening come
 * from one helper, and the readiness waits of both classes share one select call. sendSome and
 * receiveSome turn SOCKET_ERROR into -1, or into 0 for a send that would block. Error numbers
 * become one-line text through systemErrorText.
 */
#include "host-support/blocking_client.h"
#include "host-support/listener.h"
#include "host-support/system_error_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace hostsupport
{

namespace
{

SOCKET socketOf(std::uintptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

bool startWinsock()
{
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// Before any socket of the process: the socket library starts Winsock only
// where it is linked in.
const bool started = startWinsock();

// The overlapped flag is what lets the send and receive time-outs work.
SOCKET openStream(int family, int type, int protocol)
{
    return WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// Puts the one socket in the read set or the write set, whichever is asked for. It is ready when
// select counts it; a time-out gives 0 and a failure SOCKET_ERROR, and both come out as false.
bool waitFor(std::uintptr_t handle, bool write, std::chrono::milliseconds limit)
{
    if (handle == BlockingClient::none)
    {
        return false;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socketOf(handle), &set);
    const long ms = static_cast<long>(limit.count());
    // select takes seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
    timeval wait{ms / 1000, ms % 1000 * 1000};
    // Winsock ignores the first argument, which on POSIX is the highest descriptor plus one.
    return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait) == 1;
}

} // namespace

bool BlockingClient::connect(const char* host, const char* service, std::string& error)
{
    close();
    if (!started)
    {
        error = "cannot start Winsock";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int resolved = getaddrinfo(host, service, &hints, &list);
    if (resolved != 0)
    {
        // The getaddrinfo of Winsock returns Winsock error codes, so the system's text fits them.
        error = std::string("cannot resolve ") + host + ": " + systemErrorText(resolved);
        return false;
    }
    SOCKET fd = INVALID_SOCKET;
    int failure = 0;
    // Tries the addresses in turn until one connects. Each gets a socket of its own, since the
    // next may be of another family.
    for (addrinfo* entry = list; entry != nullptr && fd == INVALID_SOCKET; entry = entry->ai_next)
    {
        fd = openStream(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (fd != INVALID_SOCKET && ::connect(fd, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) != 0)
        {
            // Read before closesocket, which may set another error.
            failure = WSAGetLastError();
            closesocket(fd);
            fd = INVALID_SOCKET;
        }
    }
    freeaddrinfo(list);
    if (fd == INVALID_SOCKET)
    {
        error = std::string("cannot connect to ") + host + ":" + service + ": " + systemErrorText(failure);
        return false;
    }
    handle = static_cast<std::uintptr_t>(fd);
    return true;
}

bool BlockingClient::open()
{
    close();
    const SOCKET fd = openStream(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // INVALID_SOCKET becomes none, so connected tells whether a socket was made.
    handle = fd == INVALID_SOCKET ? none : static_cast<std::uintptr_t>(fd);
    return connected();
}

void BlockingClient::setTimeouts(std::chrono::milliseconds limit)
{
    // Winsock takes these time-outs as a DWORD of milliseconds, not as a timeval; 0 means no
    // time-out.
    const DWORD timeout = static_cast<DWORD>(limit.count());
    setsockopt(socketOf(handle), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    setsockopt(socketOf(handle), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}

void BlockingClient::setNoDelay()
{
    BOOL on = TRUE;
    setsockopt(socketOf(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void BlockingClient::setBlocking(bool blocking)
{
    // FIONBIO takes 1 for non-blocking, the opposite sense of the parameter.
    u_long nonBlocking = blocking ? 0 : 1;
    ioctlsocket(socketOf(handle), static_cast<long>(FIONBIO), &nonBlocking);
}

long BlockingClient::sendSome(const void* data, std::size_t size)
{
    const int sent = send(socketOf(handle), static_cast<const char*>(data), static_cast<int>(size), 0);
    if (sent == SOCKET_ERROR)
    {
        return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    }
    return sent;
}

long BlockingClient::receiveSome(void* data, std::size_t size)
{
    const int got = recv(socketOf(handle), static_cast<char*>(data), static_cast<int>(size), 0);
    // 0 stays 0, the orderly end of the stream; a receive that would block or times out gives -1.
    return got == SOCKET_ERROR ? -1 : got;
}

bool BlockingClient::sendAll(const void* bytes, std::size_t size, std::string* error)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    while (size > 0)
    {
        const int sent = send(socketOf(handle), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
        if (sent == SOCKET_ERROR)
        {
            if (error != nullptr)
            {
                *error = systemErrorText(WSAGetLastError());
            }
            return false;
        }
        // A send may take fewer bytes than offered: when 600 of 1000 are taken, the next round
        // offers the other 400.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool BlockingClient::waitReadable(std::chrono::milliseconds limit) const
{
    return waitFor(handle, false, limit);
}

bool BlockingClient::waitWritable(std::chrono::milliseconds limit) const
{
    return waitFor(handle, true, limit);
}

void BlockingClient::close()
{
    if (handle != none)
    {
        closesocket(socketOf(handle));
        handle = none;
    }
}

void BlockingClient::reset()
{
    if (connected())
    {
        // On with 0 seconds: closesocket then discards unsent data and resets the connection.
        linger hard{1, 0};
        setsockopt(socketOf(handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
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
    const SOCKET fd = openStream(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    const BOOL on = TRUE;
    if (fd == INVALID_SOCKET || inet_pton(AF_INET, address, &bound.sin_addr) != 1 ||
        (reuseAddress &&
         setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0) ||
        bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || listen(fd, backlog) != 0)
    {
        // A later step can fail with the socket already made, and handle does not own it yet, so
        // it is closed here.
        if (fd != INVALID_SOCKET)
        {
            closesocket(fd);
        }
        return false;
    }
    handle = static_cast<Handle>(fd);
    return true;
}

std::uint16_t Listener::port() const
{
    sockaddr_in bound{};
    int length = sizeof bound;
    if (handle == none || getsockname(socketOf(handle), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    {
        return 0;
    }
    return ntohs(bound.sin_port);
}

void Listener::setBlocking(bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    ioctlsocket(socketOf(handle), static_cast<long>(FIONBIO), &nonBlocking);
}

bool Listener::waitAcceptable(std::chrono::milliseconds limit) const
{
    // A waiting connection makes a listening socket readable.
    return waitFor(handle, false, limit);
}

Listener::Handle Listener::accept()
{
    if (handle == none)
    {
        return none;
    }
    const SOCKET peer = ::accept(socketOf(handle), nullptr, nullptr);
    return peer == INVALID_SOCKET ? none : static_cast<Handle>(peer);
}

void Listener::close()
{
    if (handle != none)
    {
        closesocket(socketOf(handle));
        handle = none;
    }
}

// Windows has no network namespaces: loopback is always up.
bool bringLoopbackUp()
{
    return true;
}

} // namespace hostsupport

namespace hostsupport
{

std::string systemErrorText(int error)
{
    char* text = nullptr;
    // With ALLOCATE_BUFFER the function allocates the text and stores its address through the
    // pointer argument, hence the cast of &text. Inserts are left as they stand because no
    // arguments are passed for them.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string line = text != nullptr ? text : "";
    // The text has been copied into line by now; LocalFree accepts the null that a failed lookup
    // leaves.
    LocalFree(text);
    // System messages usually end in a full stop and a line break, which would spoil a one-line
    // reason.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '.'))
    {
        line.pop_back();
    }
    // If 10061 had no text, this would give "Winsock error 10061", so the result is never empty.
    return line.empty() ? "Winsock error " + std::to_string(error) : line;
}

} // namespace hostsupport
