// Opening the listening socket: a port held by another listener, a restart
// over lingering connections, and names that do not resolve.
#include "sockline/tests/loopback.h"

#include <gtest/gtest.h>

namespace sockline::test
{
namespace
{

TEST(Listen, FailsOnAPortThatAnotherProgramListensOn)
{
    for (bool holderReuses : {false, true})
    {
        std::uint16_t port = 0;
        RawSocket holder = holdPort(holderReuses, port);
        Socket socket;
        EXPECT_FALSE(socket.listen("127.0.0.1", std::to_string(port))) << holderReuses;
        EXPECT_EQ(socket.nativeHandle(), platform::invalidHandle);
        closeRaw(holder);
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
        ASSERT_TRUE(waitAcceptable(listener.nativeHandle()));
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
    EXPECT_EQ(socket.nativeHandle(), platform::invalidHandle);
    EXPECT_FALSE(socket.send("x", 1));
    EXPECT_FALSE(socket.recv(1));
    EXPECT_EQ(socket.accept(), nullptr);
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
    closeRaw(client);

    platform::PeerAddress mapped;
    if (peerOverIPv6Listener("::", "127.0.0.1", mapped))
    {
        EXPECT_FALSE(mapped.ipv6);
        EXPECT_EQ(mapped.text, "127.0.0.1");
    }
    platform::PeerAddress v6;
    if (peerOverIPv6Listener("::1", "::1", v6))
    {
        EXPECT_TRUE(v6.ipv6);
        EXPECT_EQ(v6.text, "::1");
        EXPECT_EQ(v6.bytes[15], 1);
    }
}

} // namespace
} // namespace sockline::test
