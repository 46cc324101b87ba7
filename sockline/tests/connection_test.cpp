// The life of a connection: the peer's close and reset, a failing transfer,
// sockets handed in from other threads, and many connections at once.
#include "sockline/tests/loopback.h"

#include <cerrno>
#include <sys/socket.h>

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
    NetworkThread* loop = nullptr;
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
// socket stays with the loop, closed. The failed send raises no SIGPIPE.
TEST(Connection, ATransferThatFailsRunsTheErrorPathWithoutSignal)
{
    Log log;
    std::promise<Socket*> accepted;
    std::promise<Lifetime> lifetime;
    Server server(
        [&](Socket* socket)
        {
            lifetime.set_value(Lifetime(socket));
            logEverything(socket, log);
            ::shutdown(socket->handle, SHUT_WR);
            socket->send("x", 1);
            accepted.set_value(socket);
        });
    Client client(server.port);
    Socket* socket = accepted.get_future().get();
    Lifetime watch = lifetime.get_future().get();
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"error " + std::to_string(EPIPE)}));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(watch.alive());
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_FALSE(socket->send("y", 1));
    EXPECT_FALSE(socket->recv(1));
}

TEST(Connection, ASocketAddedFromAnotherThreadWakesTheLoop)
{
    Log log;
    NetworkThread loop;
    LoopThread running(loop);
    std::this_thread::sleep_for(20ms); // the loop is asleep in its wait
    auto [server, client] = connectedPair();
    auto* socket = new Socket(server);
    logEverything(socket, log);
    socket->recv(4);
    loop.addSocket(socket);

    Client peer;
    peer.fd = client;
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
    peer.fd = client;
    auto loop = std::make_unique<NetworkThread>();
    auto* socket = new Socket(server);
    Lifetime watch(socket);
    socket->recv(1);
    loop->addSocket(socket);
    {
        LoopThread running(*loop);
        peer.write("?");
        std::this_thread::sleep_for(20ms);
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
    std::atomic<std::size_t> accepted{0};
    std::atomic<std::size_t> disconnected{0};
    Server server(
        [&](Socket* socket)
        {
            socket->receiveCallbacks.push_back([](Socket* self, const std::uint8_t* data, std::size_t size)
                                               { self->send(data, size); });
            socket->disconnectCallbacks.push_back([&disconnected](Socket*) { ++disconnected; });
            socket->recv(4);
            ++accepted;
        });
    // All connection attempts at once: none may be turned away or left
    // waiting for a retransmitted handshake.
    auto clients = Client::connectAtOnce(server.port, connections);
    auto until = std::chrono::steady_clock::now() + 5s;
    while (accepted.load() < connections && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(accepted.load(), connections);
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
    until = std::chrono::steady_clock::now() + deadline;
    while (disconnected.load() < connections && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(disconnected.load(), connections);
}

} // namespace
} // namespace sockline::test
