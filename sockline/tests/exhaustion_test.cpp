// A listener out of descriptors: it pauses instead of spinning, reports the
// failure once per episode, keeps serving its connections, and accepts again
// once descriptors are free.
#include "sockline/tests/loopback.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

namespace sockline::test
{
namespace
{

// Takes every descriptor the process may still open, under a limit lowered
// to a little above what is open now; gives them back when destroyed.
class DescriptorHog
{
public:
    DescriptorHog()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = static_cast<rlim_t>(highestOpen()) + 1 + 16;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        {
            held.push_back(fd);
        }
    }
    ~DescriptorHog()
    {
        release(held.size());
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    DescriptorHog(const DescriptorHog&) = delete;
    DescriptorHog& operator=(const DescriptorHog&) = delete;

    void release(std::size_t count)
    {
        for (; count > 0 && !held.empty(); --count)
        {
            ::close(held.back());
            held.pop_back();
        }
    }

private:
    static int highestOpen()
    {
        int highest = 0;
        DIR* dir = ::opendir("/proc/self/fd");
        while (dirent* entry = ::readdir(dir))
        {
            highest = std::max(highest, std::atoi(entry->d_name));
        }
        ::closedir(dir);
        return highest;
    }

    rlimit saved{};
    std::vector<int> held;
};

void echo(Socket* socket)
{
    socket->receiveCallbacks.push_back(
        [](Socket* self, const std::uint8_t* data, std::size_t size)
        {
            self->send(data, size);
            self->recv(4);
        });
    socket->recv(4);
}

// A client whose descriptor exists before the hog takes the rest.
std::unique_ptr<Client> unconnected()
{
    auto client = std::make_unique<Client>();
    client->open();
    client->setTimeouts(deadline);
    return client;
}

TEST(Exhaustion, AListenerOutOfDescriptorsReportsOnceServesOnAndAcceptsAgain)
{
    Server server(echo);
    Client served(server.port);
    served.write("one.");
    ASSERT_EQ(served.read(4), "one.");
    auto waiting = unconnected();
    {
        DescriptorHog hog;
        ASSERT_TRUE(waiting->connectTo(server.port));
        ASSERT_EQ(server.failedAccepts.waitFor(1), 1u);
        // While the listener pauses and tries again, the connection it already
        // serves goes on, and the failure is not reported again.
        auto until = std::chrono::steady_clock::now() + 350ms;
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
        {
            std::string word = std::to_string(1000 + i % 9000);
            served.write(word);
            ASSERT_EQ(served.read(4), word);
        }
    }
    waiting->write("back");
    EXPECT_EQ(waiting->read(4), "back");
    EXPECT_EQ(server.failedAccepts.now(), 1u);
}

// A served peer that leaves frees descriptors: the waiting client is let in
// without waiting out the pause, though nothing else was freed.
TEST(Exhaustion, APeerThatLeavesMakesRoomForTheWaitingClient)
{
    Server server(echo);
    auto leaving = std::make_unique<Client>(server.port);
    leaving->write("one.");
    ASSERT_EQ(leaving->read(4), "one.");
    auto waiting = unconnected();
    DescriptorHog hog;
    ASSERT_TRUE(waiting->connectTo(server.port));
    ASSERT_EQ(server.failedAccepts.waitFor(1), 1u);
    leaving.reset();
    waiting->write("room");
    EXPECT_EQ(waiting->read(4), "room");
    EXPECT_EQ(server.failedAccepts.now(), 1u);
}

// One descriptor is left, too few for a connection and its event: the event
// is made first and fails, so the connection is not taken but stays queued
// (one failed accept), and it is served once there is room.
TEST(Exhaustion, AConnectionWithNoRoomForItsEventWaitsQueuedForRoom)
{
    Server server(echo);
    // The loop opens its wait when its thread starts; one round trip makes
    // sure that descriptor exists before the hog counts.
    Client served(server.port);
    served.write("one.");
    ASSERT_EQ(served.read(4), "one.");
    auto waiting = unconnected();
    {
        DescriptorHog hog;
        hog.release(1);
        ASSERT_TRUE(waiting->connectTo(server.port));
        ASSERT_EQ(server.failedAccepts.waitFor(1), 1u);
        EXPECT_FALSE(waiting->waitReadable(200ms)) << "the queued connection was closed";
    }
    waiting->write("next");
    EXPECT_EQ(waiting->read(4), "next");
    EXPECT_EQ(server.failedAccepts.now(), 1u);
}

} // namespace
} // namespace sockline::test
