// Handing a socket in or out more than once: every path that could queue,
// watch or destroy it twice does so once, and the loop serves on.
#include "sockline/tests/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace sockline::test
{
namespace
{

// How the first connection removes itself before the loop's own removal.
enum class RemovedFrom
{
    ReceiveCallback,    // then the peer's close, reported in the same pass
    DisconnectCallback, // its own, which runs before the loop's
    ErrorCallback,      // its own, which runs before the loop's
};

struct RemovalCase
{
    const char* name;
    RemovedFrom from;
};

void PrintTo(const RemovalCase& row, std::ostream* out)
{
    *out << row.name;
}

class RemovedTwice : public testing::TestWithParam<RemovalCase>
{
};

TEST_P(RemovedTwice, IsDestroyedOnceAndTheLoopServesOn)
{
    EventLoop* loop = nullptr;
    std::atomic<int> accepted{0};
    std::promise<Lifetime> lifetime;
    RemovedFrom from = GetParam().from;
    Server server(
        [&](Socket* socket)
        {
            if (accepted++ != 0)
            {
                socket->receiveCallbacks.push_back([](Socket* self, const std::uint8_t* data, std::size_t size)
                                                   { self->send(data, size); });
                socket->recv(4);
                return;
            }
            lifetime.set_value(Lifetime(socket));
            auto remove = [&loop](Socket* self) { loop->removeSocket(self); };
            switch (from)
            {
            case RemovedFrom::ReceiveCallback:
                socket->receiveCallbacks.push_back([remove](Socket* self, const std::uint8_t*, std::size_t)
                                                   { remove(self); });
                socket->recv(4);
                break;
            case RemovedFrom::DisconnectCallback:
                socket->disconnectCallbacks.push_back(remove);
                socket->recv(4);
                break;
            case RemovedFrom::ErrorCallback:
                socket->errorCallbacks.push_back([remove](Socket* self, std::int32_t) { remove(self); });
                shutdownSending(socket->nativeHandle());
                socket->send("x", 1);
                break;
            }
        },
        false);
    loop = &server.loop;
    Client first(server.port);
    if (from != RemovedFrom::ErrorCallback)
    {
        // The bytes and the close arrive before the loop runs, so both are
        // reported together.
        first.write("ping");
        first.close();
    }
    server.start();
    Lifetime watch = lifetime.get_future().get();
    EXPECT_TRUE(watch.waitDestroyed());

    Client second(server.port);
    second.write("echo");
    EXPECT_EQ(second.read(4), "echo");
}

INSTANTIATE_TEST_SUITE_P(Paths, RemovedTwice,
                         testing::Values(RemovalCase{"FromItsReceiveCallback", RemovedFrom::ReceiveCallback},
                                         RemovalCase{"FromItsDisconnectCallback", RemovedFrom::DisconnectCallback},
                                         RemovalCase{"FromItsErrorCallback", RemovedFrom::ErrorCallback}),
                         [](const testing::TestParamInfo<RemovalCase>& row) { return std::string(row.param.name); });

// Added twice, and removed from another thread while it still waits on the
// add queue: the loop watches it once and destroys it once.
TEST(Removal, AddedTwiceAndRemovedBeforeItIsWatched)
{
    EventLoop loop;
    auto [server, client] = connectedPair();
    Client peer;
    peer.adopt(client);
    auto* socket = new Socket(server);
    Lifetime watch(socket);
    EXPECT_TRUE(loop.addSocket(socket));
    EXPECT_FALSE(loop.addSocket(socket));
    loop.removeSocket(socket);
    loop.removeSocket(socket);

    auto [other, otherClient] = connectedPair();
    Client otherPeer;
    otherPeer.adopt(otherClient);
    auto* echo = new Socket(other);
    echo->receiveCallbacks.push_back([](Socket* self, const std::uint8_t* data, std::size_t size)
                                     { self->send(data, size); });
    echo->recv(4);
    loop.addSocket(echo);

    LoopThread running(loop);
    EXPECT_TRUE(watch.waitDestroyed());
    EXPECT_TRUE(peer.waitEndOfStream());
    otherPeer.write("echo");
    EXPECT_EQ(otherPeer.read(4), "echo");
}

} // namespace
} // namespace sockline::test
