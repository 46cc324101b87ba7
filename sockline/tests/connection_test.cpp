// The life of a connection: the peer's close and reset, a failing transfer,
// sockets handed in from other threads, and many connections at once.
#include "sockline/tests/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace sockline::test
{
namespace
{

struct CloseCase
{
    const char* name;
    std::string sent;
    std::vector<std::string> expected;
};

void PrintTo(const CloseCase& row, std::ostream* out)
{
    *out << row.name;
}

class SendThenClose : public testing::TestWithParam<CloseCase>
{
};

// The client sends and closes before the loop runs at all, so the bytes and
// the close are reported together: every whole message is still delivered,
// then the close path runs.
TEST_P(SendThenClose, DeliversWhatArrivedBeforeTheClose)
{
    Log log;
    Server server(
        [&](Socket* socket)
        {
            logEverything(socket, log);
            socket->receiveCallbacks.push_back([](Socket* self, const std::uint8_t*, std::size_t) { self->recv(4); });
            socket->recv(4);
        },
        false);
    {
        Client client(server.port);
        client.write(GetParam().sent);
    }
    server.start();
    EXPECT_EQ(log.waitFor(GetParam().expected.size()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SendThenClose,
    testing::Values(CloseCase{"Nothing", "", {"disconnect"}},
                    CloseCase{"OneMessage", "last", {"receive 4 last", "disconnect"}},
                    CloseCase{"TwoMessages", "headbody", {"receive 4 head", "receive 4 body", "disconnect"}},
                    CloseCase{"TrailingPart", "headbo", {"receive 4 head", "disconnect"}}),
    [](const testing::TestParamInfo<CloseCase>& row) { return std::string(row.param.name); });

TEST(Connection, PeerCloseRunsOwnDisconnectCallbacksFirstThenTheLoopDestroysTheSocket)
{
    Log log;
    std::promise<Lifetime> lifetime;
    EventLoop* loop = nullptr;
    Server server(
        [&](Socket* socket)
        {
            lifetime.set_value(Lifetime(socket));
            socket->disconnectCallbacks.push_back(
                [&log, &loop](Socket* self)
                {
                    // The loop's own callback has not queued the removal yet.
                    log.add(std::string("own, queued for removal: ") +
                            (loop->removeQueue.load() == self ? "yes" : "no"));
                });
            socket->recv(4);
        });
    loop = &server.loop;
    Client client(server.port);
    Lifetime watch = lifetime.get_future().get();
    client.close();
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"own, queued for removal: no"}));
    EXPECT_TRUE(watch.waitDestroyed());
}

// Nothing is being received, yet the peer's close is seen and the socket goes.
TEST(Connection, APeerCloseIsSeenWithNoReceiveStarted)
{
    Log log;
    std::promise<Lifetime> lifetime;
    Server server(
        [&](Socket* socket)
        {
            logEverything(socket, log);
            lifetime.set_value(Lifetime(socket));
        });
    Client client(server.port);
    Lifetime watch = lifetime.get_future().get();
    client.close();
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"disconnect"}));
    EXPECT_TRUE(watch.waitDestroyed());
}

TEST(Connection, ResetWhileAReceiveIsOutstandingTakesTheClosePath)
{
    Log log;
    std::promise<Lifetime> lifetime;
    Server server(
        [&](Socket* socket)
        {
            lifetime.set_value(Lifetime(socket));
            logEverything(socket, log);
            socket->recv(4);
        });
    Client client(server.port);
    Lifetime watch = lifetime.get_future().get();
    client.write("ab");
    client.reset();
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"disconnect"}));
    EXPECT_TRUE(watch.waitDestroyed());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"disconnect"}));
}

// A send that fails in the transfer itself, with no close reported, takes
// the error path: one error callback with the errno, no disconnect, and the
// loop closes and destroys the socket. The failed send raises no SIGPIPE.
TEST(Connection, ATransferThatFailsRunsTheErrorPathAndTheSocketGoes)
{
    Log log;
    std::promise<Lifetime> lifetime;
    Server server(
        [&](Socket* socket)
        {
            lifetime.set_value(Lifetime(socket));
            logEverything(socket, log);
            shutdownSending(socket->nativeHandle());
            socket->send("x", 1);
        });
    Client client(server.port);
    Lifetime watch = lifetime.get_future().get();
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"error " + std::to_string(sendAfterShutdownError())}));
    EXPECT_TRUE(watch.waitDestroyed());
    EXPECT_TRUE(client.waitEndOfStream());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"error " + std::to_string(sendAfterShutdownError())}));
}

TEST(Connection, ASocketAddedFromAnotherThreadWakesTheLoop)
{
    Log log;
    EventLoop loop;
    LoopThread running(loop);
    {
        // Once a first socket has been served the loop is back in its wait.
        Counter served;
        auto [first, firstPeer] = connectedPair();
        auto* socket = new Socket(first);
        socket->receiveCallbacks.push_back([&served](Socket*, const std::uint8_t*, std::size_t) { served.add(); });
        socket->recv(0);
        loop.addSocket(socket);
        ASSERT_EQ(served.waitFor(1), 1u);
        closeRaw(firstPeer);
    }
    auto [server, client] = connectedPair();
    auto* socket = new Socket(server);
    logEverything(socket, log);
    socket->recv(4);
    loop.addSocket(socket);

    Client peer;
    peer.adopt(client);
    peer.write("ping");
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"receive 4 ping"}));
    // A send started from this thread on a watched socket goes out at once.
    EXPECT_TRUE(socket->send("pong", 4));
    EXPECT_EQ(peer.read(4), "pong");
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string>{"receive 4 ping", "send 4 pong"}));
}

// The loop owns what it watches: `run` returning leaves the sockets alone,
// and the loop's destruction takes them with it.
TEST(Connection, SocketsOutliveRunAndGoWithTheLoop)
{
    auto [server, client] = connectedPair();
    Client peer;
    peer.adopt(client);
    auto loop = std::make_unique<EventLoop>();
    auto* socket = new Socket(server);
    Lifetime watch(socket);
    Counter received;
    socket->receiveCallbacks.push_back([&received](Socket*, const std::uint8_t*, std::size_t) { received.add(); });
    socket->recv(1);
    loop->addSocket(socket);
    {
        LoopThread running(*loop);
        peer.write("?");
        ASSERT_EQ(received.waitFor(1), 1u);
    }
    EXPECT_TRUE(watch.alive());
    loop.reset();
    EXPECT_FALSE(watch.alive());
    EXPECT_TRUE(peer.waitEndOfStream());
}

// A socket whose callbacks start transfers that finish at once, without
// end, must not keep the loop from its other sockets.
TEST(Connection, ASocketThatNeverStopsDoesNotHoldTheLoop)
{
    Log log;
    std::atomic<int> accepted{0};
    Server server(
        [&](Socket* socket)
        {
            if (accepted++ == 0)
            {
                socket->receiveCallbacks.push_back([](Socket* self, const std::uint8_t*, std::size_t)
                                                   { self->recv(0); });
                socket->recv(0);
                return;
            }
            logEverything(socket, log);
            socket->recv(4);
        });
    Client busy(server.port);
    Client quiet(server.port);
    quiet.write("ping");
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"receive 4 ping"}));
}

TEST(Connection, TheLoopServesAThousandConnectionsAtOnce)
{
    constexpr std::size_t connections = 1000;
    ASSERT_GE(raiseFileLimit(), 3 * connections + 64) << "open-file limit too low";
    Counter accepted;
    Counter disconnected;
    Server server(
        [&](Socket* socket)
        {
            socket->receiveCallbacks.push_back([](Socket* self, const std::uint8_t* data, std::size_t size)
                                               { self->send(data, size); });
            socket->disconnectCallbacks.push_back([&disconnected](Socket*) { disconnected.add(); });
            socket->recv(4);
            accepted.add();
        });
    // All connection attempts at once: none may be turned away or left
    // waiting for a retransmitted handshake.
    auto clients = Client::connectAtOnce(server.port, connections);
    ASSERT_EQ(accepted.waitFor(connections), connections);
    for (std::size_t i = 0; i < connections; ++i)
    {
        char word[5];
        std::snprintf(word, sizeof word, "%04zu", i);
        clients[i]->write(word);
    }
    for (std::size_t i = 0; i < connections; ++i)
    {
        char word[5];
        std::snprintf(word, sizeof word, "%04zu", i);
        ASSERT_EQ(clients[i]->read(4), word) << i;
    }
    clients.clear();
    EXPECT_EQ(disconnected.waitFor(connections), connections);
}

} // namespace
} // namespace sockline::test
