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

SOCKET raw(RawSocket fd)
{
    return static_cast<SOCKET>(fd);
}

RawSocket open()
{
    SOCKET fd =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return fd == INVALID_SOCKET ? noSocket : static_cast<RawSocket>(fd);
}

void setTimeouts(RawSocket fd)
{
    DWORD limit = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count());
    setsockopt(raw(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    setsockopt(raw(fd), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    BOOL on = TRUE;
    setsockopt(raw(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool waitFor(RawSocket fd, bool write, std::chrono::milliseconds limit)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(raw(fd), &set);
    timeval wait{};
    wait.tv_sec = static_cast<long>(limit.count() / 1000);
    wait.tv_usec = static_cast<long>(limit.count() % 1000 * 1000);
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
    return std::numeric_limits<std::size_t>::max();
}

std::pair<RawSocket, RawSocket> connectedPair()
{
    RawSocket listener = open();
    sockaddr_in address = loopbackAddress(0);
    bind(raw(listener), reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(raw(listener), 1);
    int length = sizeof address;
    getsockname(raw(listener), reinterpret_cast<sockaddr*>(&address), &length);
    RawSocket client = open();
    setTimeouts(client);
    connect(raw(client), reinterpret_cast<sockaddr*>(&address), sizeof address);
    SOCKET server = accept(raw(listener), nullptr, nullptr);
    closesocket(raw(listener));
    return {server == INVALID_SOCKET ? noSocket : static_cast<RawSocket>(server), client};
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
    return WSAESHUTDOWN;
}

RawSocket holdPort(bool reuseAddress, std::uint16_t& port)
{
    RawSocket fd = open();
    BOOL on = TRUE;
    if (reuseAddress)
    {
        setsockopt(raw(fd), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    }
    sockaddr_in address = loopbackAddress(0);
    bind(raw(fd), reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(raw(fd), 1);
    int length = sizeof address;
    getsockname(raw(fd), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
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
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    SOCKET client = INVALID_SOCKET;
    bool connected = false;
    if (std::string(connectAddress).find(':') == std::string::npos)
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = address.sin6_port;
        inet_pton(AF_INET, connectAddress, &target.sin_addr);
        client = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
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
        Socket socket(accepted == INVALID_SOCKET ? noSocket : static_cast<RawSocket>(accepted));
        got = socket.peerAddress(peer);
    }
    closesocket(client);
    closesocket(listener);
    return got;
}

} // namespace sockline::test
