// The Windows side of the test helpers: plain blocking Winsock sockets with
// time-outs. Winsock itself is started by the library's backend.
#include "sockline/tests/loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <limits>

namespace sockline::test
{

namespace
{

// Gives the tests the Winsock counterparts of the raw socket helpers, converting the library's
// handle type to SOCKET at each call. Waiting is done with select on a single socket, bounded by
// the shared deadline. The IPv6 helper runs bind, connect and accept in one thread, then lets
// Socket report the peer's address.
SOCKET raw(RawSocket fd)
{
    return static_cast<SOCKET>(fd);
}

bool waitFor(RawSocket fd, bool write, std::chrono::milliseconds limit)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(raw(fd), &set);
    timeval wait{};
    // select wants seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us.
    wait.tv_sec = static_cast<long>(limit.count() / 1000);
    wait.tv_usec = static_cast<long>(limit.count() % 1000 * 1000);
    // Winsock ignores the first argument. With one socket in one set, 1 means ready; a time-out
    // (0) and SOCKET_ERROR both give false.
    return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait) == 1;
}

} // namespace

int unread(RawSocket fd)
{
    u_long count = 0;
    return ioctlsocket(raw(fd), static_cast<long>(FIONREAD), &count) == 0 ? static_cast<int>(count) : -1;
}

std::size_t raiseFileLimit()
{
    // Nothing is queried or raised here; the largest value means a caller comparing it with the
    // count it needs finds no limit.
    return std::numeric_limits<std::size_t>::max();
}

void closeRaw(RawSocket fd)
{
    closesocket(raw(fd));
}

void shutdownSending(RawSocket fd)
{
    shutdown(raw(fd), SD_SEND);
}

int sendAfterShutdownError()
{
    // Winsock's own code for sending after SD_SEND, where POSIX reports EPIPE.
    return WSAESHUTDOWN;
}

bool waitAcceptable(RawSocket listener)
{
    return waitFor(listener, false, std::chrono::duration_cast<std::chrono::milliseconds>(deadline));
}

bool peerOverIPv6Listener(const char* listenAddress, const char* connectAddress, platform::PeerAddress& peer)
{
    SOCKET listener = WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    if (listener != INVALID_SOCKET)
    {
        // Windows listens on IPv6 only unless told otherwise; POSIX hosts
        // take IPv4 too by default, which is what the caller expects.
        DWORD off = 0;
        // Has to come before bind, after which the option can no longer be changed.
        setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
    }
    if (listener == INVALID_SOCKET || inet_pton(AF_INET6, listenAddress, &address.sin6_addr) != 1 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0)
    {
        if (listener != INVALID_SOCKET)
        {
            closesocket(listener);
        }
        return false;
    }
    // Port 0 made bind choose a free port, so the address is read back to learn it.
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    SOCKET client = INVALID_SOCKET;
    bool connected = false;
    if (std::string(connectAddress).find(':') == std::string::npos)
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        // Both fields hold the port in network byte order, so it is copied without conversion.
        target.sin_port = address.sin6_port;
        inet_pton(AF_INET, connectAddress, &target.sin_addr);
        client = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        // The listen backlog lets this blocking connect finish before accept is called, so one
        // thread can serve both ends.
        connected = connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    else
    {
        client = WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool got = false;
    if (connected)
    {
        SOCKET accepted = accept(listener, nullptr, nullptr);
        // Winsock's failure value is mapped to the library's own empty handle before Socket gets
        // it.
        Socket socket(accepted == INVALID_SOCKET ? noSocket : static_cast<RawSocket>(accepted));
        got = socket.peerAddress(peer);
    }
    closesocket(client);
    closesocket(listener);
    return got;
}

} // namespace sockline::test
