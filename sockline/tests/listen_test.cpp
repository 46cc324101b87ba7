// Opening the listening socket: a port held by another listener, a restart
// over lingering connections, and names that do not resolve.
#include "sockline/tests/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sockline::test
{
namespace
{

// A plain listener on 127.0.0.1 with an ephemeral port.
int holdPort(bool reuseAddress, std::uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (reuseAddress)
    {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 1);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

TEST(Listen, FailsOnAPortThatAnotherProgramListensOn)
{
    for (bool holderReuses : {false, true})
    {
        std::uint16_t port = 0;
        int holder = holdPort(holderReuses, port);
        Socket socket;
        EXPECT_FALSE(socket.listen("127.0.0.1", std::to_string(port))) << holderReuses;
        EXPECT_EQ(socket.handle, platform::invalidHandle);
        ::close(holder);
    }
}

// The server closes its side first, which leaves the connection lingering on
// the server's port; a new listener must still get that port at once.
TEST(Listen, ARestartedServerGetsItsPortBackAtOnce)
{
    std::uint16_t port = 0;
    {
        Socket listener;
        ASSERT_TRUE(listener.listen("127.0.0.1", "0"));
        port = listener.localPort();
        Client client(port);
        ASSERT_TRUE(client.connected());
        pollfd waiting{listener.handle, POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(deadline).count())), 1);
        Socket* connection = listener.accept();
        ASSERT_NE(connection, nullptr);
        connection->close();
        EXPECT_TRUE(client.waitEndOfStream());
        delete connection;
    }
    Socket again;
    EXPECT_TRUE(again.listen("127.0.0.1", std::to_string(port)));
    EXPECT_EQ(again.localPort(), port);
}

TEST(Listen, ANameThatDoesNotResolveFails)
{
    Socket socket;
    EXPECT_FALSE(socket.listen("127.0.0.1", "no-such-service"));
    EXPECT_EQ(socket.handle, platform::invalidHandle);
    EXPECT_FALSE(socket.send("x", 1));
    EXPECT_FALSE(socket.recv(1));
    EXPECT_EQ(socket.accept(), nullptr);
}

// An accepted connection over a listener of the given family, with the
// peer address as the accepted socket reports it; false when the host has
// no such family.
bool peerOverListener(int family, const char* listenAddress, const char* connectAddress, platform::PeerAddress& peer)
{
    int listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

TEST(PeerAddress, IsNumericAndGivesIPv4InIPv6FormAsIPv4)
{
    auto [server, client] = connectedPair();
    {
        Socket accepted(server);
        platform::PeerAddress peer;
        ASSERT_TRUE(accepted.peerAddress(peer));
        EXPECT_FALSE(peer.ipv6);
        EXPECT_EQ(peer.text, "127.0.0.1");
        EXPECT_EQ(std::vector<std::uint8_t>(peer.bytes.begin(), peer.bytes.begin() + 4),
                  (std::vector<std::uint8_t>{127, 0, 0, 1}));
        accepted.close();
        EXPECT_FALSE(accepted.peerAddress(peer));
    }
    ::close(client);

    platform::PeerAddress mapped;
    if (peerOverListener(AF_INET6, "::", "127.0.0.1", mapped))
    {
        EXPECT_FALSE(mapped.ipv6);
        EXPECT_EQ(mapped.text, "127.0.0.1");
    }
    platform::PeerAddress v6;
    if (peerOverListener(AF_INET6, "::1", "::1", v6))
    {
        EXPECT_TRUE(v6.ipv6);
        EXPECT_EQ(v6.text, "::1");
        EXPECT_EQ(v6.bytes[15], 1);
    }
}

} // namespace
} // namespace sockline::test
