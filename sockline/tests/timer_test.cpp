// A socket's timer: it fires once after its delay, a stopped or moved one
// does not fire early, and a socket gone before its deadline is not touched.
#include "sockline/tests/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace sockline::test
{
namespace
{

using Clock = std::chrono::steady_clock;

// A timer callback that logs `name` and closes the socket, which takes it
// out of the loop without its disconnect callbacks.
void closeOnTimer(Socket* socket, Log& log, const std::string& name)
{
    socket->timerCallbacks.push_back(
        [&log, name](Socket* self)
        {
            log.add(name);
            self->close();
        });
}

TEST(Timer, FiresOnceAfterItsDelayAndTheSocketItClosesLeavesTheLoop)
{
    Log log;
    std::promise<Lifetime> lifetime;
    const auto start = Clock::now();
    Server server(
        [&](Socket* socket)
        {
            lifetime.set_value(Lifetime(socket));
            logEverything(socket, log);
            closeOnTimer(socket, log, "timer");
            socket->recv(4);
            socket->startTimer(100ms);
        });
    Client client(server.port);
    EXPECT_TRUE(client.waitEndOfStream());
    EXPECT_GE(Clock::now() - start, 100ms);
    Lifetime watch = lifetime.get_future().get();
    EXPECT_TRUE(watch.waitDestroyed());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"timer"});
}

// The first connection's timer is stopped by its first bytes; the second's is
// moved from 50 ms to 600 ms. When the second fires, the first has not.
TEST(Timer, AStoppedTimerDoesNotFireAndAMovedOneFiresOnceAtItsNewDeadline)
{
    Log log;
    std::atomic<int> accepted{0};
    Server server(
        [&](Socket* socket)
        {
            if (accepted++ == 0)
            {
                closeOnTimer(socket, log, "first");
                socket->receiveCallbacks.push_back([](Socket* self, const std::uint8_t*, std::size_t)
                                                   { self->stopTimer(); });
                socket->recv(4);
                socket->startTimer(200ms);
                return;
            }
            closeOnTimer(socket, log, "second");
            socket->startTimer(50ms);
            socket->startTimer(600ms);
        });
    Client first(server.port);
    first.write("stop");
    const auto start = Clock::now();
    Client second(server.port);
    EXPECT_TRUE(second.waitEndOfStream());
    EXPECT_GE(Clock::now() - start, 600ms);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"second"});
    EXPECT_FALSE(first.waitReadable(0ms)) << "the first connection got bytes or was closed";
}

// The first connection's peer leaves at once, so its socket is destroyed long
// before its deadline; the loop passes that deadline and serves on.
TEST(Timer, ASocketRemovedBeforeItsDeadlineIsNotTouched)
{
    Log log;
    std::atomic<int> accepted{0};
    std::promise<Lifetime> lifetime;
    Server server(
        [&](Socket* socket)
        {
            if (accepted++ == 0)
            {
                lifetime.set_value(Lifetime(socket));
                socket->disconnectCallbacks.push_back([&log](Socket*) { log.add("first gone"); });
                closeOnTimer(socket, log, "first");
                socket->recv(4);
                socket->startTimer(100ms);
                return;
            }
            closeOnTimer(socket, log, "second");
            socket->startTimer(300ms);
        });
    {
        Client first(server.port);
    }
    Lifetime watch = lifetime.get_future().get();
    EXPECT_TRUE(watch.waitDestroyed());
    Client second(server.port);
    EXPECT_TRUE(second.waitEndOfStream());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"first gone", "second"}));
}

} // namespace
} // namespace sockline::test
