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

} // namespace
} // namespace sockline::test
