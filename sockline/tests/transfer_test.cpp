// Sends and receives over real loopback connections: exact sizes, start
// order, large and empty transfers, and a pool that runs dry.
#include "sockline/tests/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>

namespace sockline::test
{
namespace
{

// One way of cutting the same eight bytes into separate writes; `name` becomes part of the
// generated test's name.
struct Chunking
{
    const char* name;
    std::vector<std::string> chunks;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print a row, so a
// failure shows the row's name instead of a dump of its bytes.
void PrintTo(const Chunking& row, std::ostream* out)
{
    *out << row.name;
}

class ExactReceive : public testing::TestWithParam<Chunking>
{
};

// Two 4-byte receives, the second started from the first's callback, filled
// however the bytes are cut on the way.
TEST_P(ExactReceive, ReportsEachReceiveOnceWithItsWholeSize)
{
    Log log;
    std::promise<RawSocket> handle;
    Server server(
        [&](Socket* socket)
        {
            logEverything(socket, log);
            socket->receiveCallbacks.push_back([](Socket* self, const std::uint8_t*, std::size_t) { self->recv(4); });
            socket->recv(4);
            handle.set_value(socket->nativeHandle());
        });
    Client client(server.port);
    ASSERT_TRUE(client.connected());
    const RawSocket served = handle.get_future().get();
    for (const std::string& chunk : GetParam().chunks)
    {
        client.write(chunk);
        // Each chunk is taken before the next is written: separate deliveries.
        ASSERT_TRUE(waitDrained(served)) << chunk;
    }
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string>{"receive 4 abcd", "receive 4 efgh"}));
}

// GoogleTest accepts only letters, digits and underscores in these names, so the rows are named
// without spaces or signs.
INSTANTIATE_TEST_SUITE_P(Chunkings, ExactReceive,
                         testing::Values(Chunking{"Whole", {"abcdefgh"}}, Chunking{"TwoPlusTwo", {"ab", "cd", "efgh"}},
                                         Chunking{"Straddling", {"abc", "def", "gh"}},
                                         Chunking{"ByteByByte", {"a", "b", "c", "d", "e", "f", "g", "h"}}),
                         [](const testing::TestParamInfo<Chunking>& row) { return std::string(row.param.name); });

// A receive larger than the longest message, whose bytes come in pieces, is
// reported once and whole, and the small receive after it gets its own bytes:
// a backend that stages only small receives reads this one straight into
// the request.
TEST(Transfers, AReceiveLargerThanAMessageIsReportedOnceWhole)
{
    Log log;
    std::promise<RawSocket> handle;
    Server server(
        [&](Socket* socket)
        {
            logEverything(socket, log);
            socket->recv(1000);
            socket->recv(4);
            handle.set_value(socket->nativeHandle());
        });
    Client client(server.port);
    ASSERT_TRUE(client.connected());
    const RawSocket served = handle.get_future().get();
    std::string body(1000, '\0');
    for (std::size_t at = 0; at < body.size(); ++at)
    {
        body[at] = static_cast<char>('a' + at % 26);
    }
    for (const std::string& chunk :
         {body.substr(0, 1), body.substr(1, 300), body.substr(301) + "ta", std::string("il")})
    {
        client.write(chunk);
        ASSERT_TRUE(waitDrained(served)) << chunk.size();
    }
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string>{"receive 1000 " + body, "receive 4 tail"}));
}

TEST(Transfers, ReceivesStartedTogetherFillInTheOrderTheyWereStarted)
{
    Log log;
    Server server(
        [&](Socket* socket)
        {
            logEverything(socket, log);
            // The sizes add up to the six bytes written: "ab", nothing, "cde", "f". The empty
            // receive needs no bytes but still has to wait its turn between its neighbours.
            socket->recv(2);
            socket->recv(0);
            socket->recv(3);
            socket->recv(1);
        });
    Client client(server.port);
    client.write("abcdef");
    EXPECT_EQ(log.waitFor(4), (std::vector<std::string>{"receive 2 ab", "receive 0 ", "receive 3 cde", "receive 1 f"}));
}

TEST(Transfers, AnEmptyReceiveCompletesAtOnce)
{
    Log log;
    Server server(
        [&](Socket* socket)
        {
            logEverything(socket, log);
            socket->recv(0);
        });
    // The client writes nothing, so the completion cannot have been prompted by arriving data.
    Client client(server.port);
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"receive 0 "}));
}

TEST(Transfers, TwoSendsStartedInOneCallbackGoOutInOrder)
{
    Log log;
    Server server(
        [&](Socket* socket)
        {
            logEverything(socket, log);
            // Both sends start before this callback returns, so the second is queued without
            // waiting for the first one's callback.
            socket->receiveCallbacks.push_back(
                [](Socket* self, const std::uint8_t*, std::size_t)
                {
                    self->send("one", 3);
                    self->send("two", 3);
                });
            socket->recv(1);
        });
    Client client(server.port);
    client.write("?");
    EXPECT_EQ(client.read(6), "onetwo");
    EXPECT_EQ(log.waitFor(3), (std::vector<std::string>{"receive 1 ?", "send 3 one", "send 3 two"}));
}

TEST(Transfers, AMultiMegabyteSendCompletesInPartsWithOneCallback)
{
    constexpr std::size_t size = 32 << 20; // beyond what the socket buffers hold
    std::string data(size, '\0');
    // Multiplying by 131 and dividing by 128 skips a value about every 43 bytes, so the pattern
    // repeats after 32768 bytes instead of 256. A block moved by a smaller distance then fails the
    // comparison.
    for (std::size_t i = 0; i < size; ++i)
    {
        data[i] = static_cast<char>((i * 131) >> 7);
    }
    Log log;
    Server server(
        [&](Socket* socket)
        {
            // Logs the total length and just the first 16 bytes, which keeps the line short. A
            // callback for each part written would show up as extra lines with smaller lengths.
            socket->sendCallbacks.push_back(
                [&log](Socket*, const std::uint8_t* bytes, std::size_t length) {
                    log.add("send " + std::to_string(length) + (std::string(reinterpret_cast<const char*>(bytes), 16)));
                });
            socket->send(data.data(), data.size());
        });
    Client client(server.port);
    // The first bytes are here, and the rest cannot be until the client reads.
    ASSERT_TRUE(waitUnread(client.nativeHandle()));
    // Part of the data has arrived but the client has read none, so a line here would mean the
    // send was reported before all of it was handed over.
    EXPECT_TRUE(log.lines().empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 32 MiB strings.
    EXPECT_TRUE(client.read(size) == data);
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"send " + std::to_string(size) + data.substr(0, 16)}));
}

// More transfers at once than the pool has built-in requests: the pool grows,
// and nothing is refused, lost or reordered.
TEST(Transfers, APoolThatRunsDryLosesNothing)
{
    // 40 sends and 40 receives are started in one callback, 80 transfers against 32 built-in
    // requests.
    constexpr std::size_t count = 40;
    std::vector<std::string> expected;
    std::string sent;
    std::string received;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Words run from "s10" to "s49". Starting at 10 keeps each one exactly three bytes long,
        // which the offsets `3 * i` and the receive sizes depend on.
        std::string word(1, 's');
        word += std::to_string(10 + i);
        sent += word;
        expected.push_back("send 3 " + word);
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        std::string word(1, 'r');
        word += std::to_string(10 + i);
        received += word;
        expected.push_back("receive 3 " + word);
    }
    Log log;
    {
        // The server and client live in an inner scope so that both are gone, and their requests
        // returned, before the pool is counted below.
        Server server(
            [&](Socket* socket)
            {
                logEverything(socket, log);
                for (std::size_t i = 0; i < count; ++i)
                {
                    EXPECT_TRUE(socket->send(sent.data() + 3 * i, 3));
                }
                for (std::size_t i = 0; i < count; ++i)
                {
                    EXPECT_TRUE(socket->recv(3));
                }
            });
        Client client(server.port);
        EXPECT_EQ(client.read(sent.size()), sent);
        // All the sends must be logged before the client writes, or receive lines could mix with
        // them and break the expected order.
        EXPECT_EQ(log.waitFor(count).size(), count);
        client.write(received);
        EXPECT_EQ(log.waitFor(2 * count), expected);
    }
    EXPECT_GT(requestPool.capacity(), IoRequestPool::size);
    // Equal counts mean that no request, built-in or grown, is still out.
    EXPECT_EQ(requestPool.countFree(), requestPool.capacity());
}

// Several threads send on one socket at once: each message arrives whole,
// and each thread's messages arrive in the order it sent them.
TEST(Transfers, SendsFromManyThreadsStayWholeAndInOrder)
{
    constexpr int threads = 4;
    constexpr int perThread = 300;
    constexpr std::size_t messageSize = 8;
    constexpr std::size_t messages = std::size_t{threads} * perThread;
    std::promise<Socket*> accepted;
    std::mutex mutex;
    std::set<std::thread::id> callbackThreads;
    Counter callbacks;
    Server server(
        [&](Socket* socket)
        {
            socket->sendCallbacks.push_back(
                [&](Socket*, const std::uint8_t*, std::size_t)
                {
                    std::lock_guard lock(mutex);
                    callbackThreads.insert(std::this_thread::get_id());
                    callbacks.add();
                });
            accepted.set_value(socket);
        });
    Client client(server.port);
    auto future = accepted.get_future();
    ASSERT_EQ(future.wait_for(deadline), std::future_status::ready);
    Socket* socket = future.get();

    std::vector<std::thread> senders;
    senders.reserve(threads);
    for (int t = 0; t < threads; ++t)
    {
        senders.emplace_back(
            [socket, t]
            {
                for (int i = 0; i < perThread; ++i)
                {
                    char message[messageSize + 1];
                    std::snprintf(message, sizeof message, "%d:%05d\n", t, i);
                    socket->send(message, messageSize);
                }
            });
    }
    std::string all = client.read(messages * messageSize);
    for (std::thread& sender : senders)
    {
        sender.join();
    }
    ASSERT_EQ(all.size(), messages * messageSize);
    std::vector<int> next(threads, 0);
    for (std::size_t at = 0; at < all.size(); at += messageSize)
    {
        int t = all[at] - '0';
        ASSERT_TRUE(t >= 0 && t < threads && all[at + 1] == ':' && all[at + 7] == '\n') << all.substr(at, messageSize);
        EXPECT_EQ(std::stoi(all.substr(at + 2, 5)), next[static_cast<std::size_t>(t)]++);
    }
    // Every send callback ran on the loop thread, none on a sender's.
    EXPECT_EQ(callbacks.waitFor(messages), messages);
    std::lock_guard lock(mutex);
    EXPECT_EQ(callbackThreads, std::set<std::thread::id>{server.loopThread()});
}

// An echo whose peer sends and never reads: once the echoes back up, the
// socket stops reading, so the peer's writes stall instead of the queue (and
// the pool) growing without end. When the peer reads, every byte comes back.
TEST(Transfers, APeerThatNeverReadsIsNotReadWithoutEnd)
{
    constexpr std::size_t messageSize = 80;
    // Ends the write loop with a failure if the server keeps reading: 256 MiB is meant to be far
    // more than the buffers in between can take.
    constexpr std::size_t cap = std::size_t{256} << 20;
    Server server(
        [](Socket* socket)
        {
            socket->receiveCallbacks.push_back(
                [](Socket* self, const std::uint8_t* data, std::size_t size)
                {
                    // Each receive queues one echo and then asks for the next message, so nothing
                    // in the callback itself limits how many echoes pile up.
                    self->send(data, size);
                    self->recv(messageSize);
                });
            socket->recv(messageSize);
        });
    Client client(server.port);
    // A blocking write would hang here once the server stops reading; this way a full connection
    // shows up as a result of 0.
    client.setBlocking(false);
    // The period of 23 shares no factor with the message size of 80, so a lost, repeated or
    // swapped neighbouring message shifts the letters and is noticed.
    auto pattern = [](std::size_t at) { return static_cast<char>('a' + at % 23); };
    std::string chunk(64 * messageSize, '\0');
    std::size_t sent = 0;
    for (;;)
    {
        for (std::size_t i = 0; i < chunk.size(); ++i)
        {
            // A write may take just part of the chunk, so the chunk is refilled from the count
            // already sent and the pattern continues without a jump.
            chunk[i] = pattern(sent + i);
        }
        long put = client.sendSome(chunk.data(), chunk.size());
        if (put > 0)
        {
            sent += static_cast<std::size_t>(put);
            ASSERT_LT(sent, cap) << "the server never stopped reading";
            continue;
        }
        ASSERT_EQ(put, 0);
        if (!client.waitWritable(300ms))
        {
            break; // stalled: the server no longer takes what the peer sends
        }
    }
    // Unlimited echoing up to the cap would mean over three million messages of 80 bytes, so this
    // bound tells a paused reader from a growing queue.
    EXPECT_LT(requestPool.capacity(), std::size_t{20000});

    std::size_t echoed = 0;
    std::string got(1 << 16, '\0');
    // The server echoes whole messages, so a cut-off tail never comes back. With 1000 bytes sent,
    // 40 are left over and 960 are expected.
    while (echoed < sent - sent % messageSize)
    {
        ASSERT_TRUE(client.waitReadable(std::chrono::duration_cast<std::chrono::milliseconds>(deadline)));
        long n = client.receiveSome(got.data(), got.size());
        ASSERT_GT(n, 0);
        for (long i = 0; i < n; ++i)
        {
            // A read can end anywhere in a message, so each byte is checked by its position in the
            // whole stream.
            ASSERT_EQ(got[static_cast<std::size_t>(i)], pattern(echoed + static_cast<std::size_t>(i))) << echoed;
        }
        echoed += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(echoed, sent - sent % messageSize);
}

} // namespace
} // namespace sockline::test
