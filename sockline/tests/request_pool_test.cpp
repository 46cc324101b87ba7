#include "sockline/io_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace sockline
{
namespace
{

// Each test runs in a process of its own (one test per CTest entry), and
// every socket test gives all of its requests back before it ends.

TEST(RequestPool, HandsOutTheLastEntryFirstAndReusesItsBuffer)
{
    ASSERT_EQ(requestPool.countFree(), IoRequestPool::size);
    IoRequest* first = requestPool.take();
    EXPECT_EQ(first, &requestPool.entries[31]);
    IoRequest* second = requestPool.take();
    EXPECT_EQ(second, &requestPool.entries[30]);

    first->buffer.resize(4096);
    const std::uint8_t* storage = first->buffer.data();
    requestPool.give(second);
    requestPool.give(first);

    IoRequest* again = requestPool.take();
    EXPECT_EQ(again, first);
    EXPECT_GE(again->buffer.capacity(), 4096u);
    again->buffer.resize(100);
    EXPECT_EQ(again->buffer.data(), storage);
    requestPool.give(again);
    EXPECT_EQ(requestPool.countFree(), IoRequestPool::size);
}

// Past its 32 built-in requests the pool grows and keeps what it grew: the
// same requests, buffers and all, come back the next time as many are out.
TEST(RequestPool, AnEmptyPoolGrowsAndLendsTheSameRequestsAgain)
{
    constexpr std::size_t count = IoRequestPool::size + 100;
    std::vector<IoRequest*> first;
    for (std::size_t i = 0; i < count; ++i)
    {
        first.push_back(requestPool.take());
        ASSERT_NE(first.back(), nullptr);
        first.back()->buffer.resize(80);
    }
    EXPECT_EQ(std::set<IoRequest*>(first.begin(), first.end()).size(), count);
    std::size_t grown = requestPool.capacity();
    EXPECT_GE(grown, count);
    for (IoRequest* request : first)
    {
        requestPool.give(request);
    }
    EXPECT_EQ(requestPool.countFree(), grown);

    std::vector<IoRequest*> second;
    for (std::size_t i = 0; i < count; ++i)
    {
        second.push_back(requestPool.take());
        EXPECT_GE(second.back()->buffer.capacity(), 80u) << i;
    }
    EXPECT_EQ(std::set<IoRequest*>(second.begin(), second.end()), std::set<IoRequest*>(first.begin(), first.end()));
    EXPECT_EQ(requestPool.capacity(), grown);
    for (IoRequest* request : second)
    {
        requestPool.give(request);
    }
    EXPECT_EQ(requestPool.countFree(), grown);
}

// Threads that take and give at once, past the built-in size, never get the
// same request twice.
TEST(RequestPool, ThreadsNeverShareARequest)
{
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    std::atomic<int> clashes{0};
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [&clashes, t]
            {
                std::vector<IoRequest*> held;
                for (int i = 0; i < rounds; ++i)
                {
                    for (int k = 0; k < 8; ++k)
                    {
                        IoRequest* request = requestPool.take();
                        if (request->transferred != 0)
                        {
                            ++clashes;
                        }
                        request->transferred = static_cast<std::uint64_t>(t) + 1;
                        held.push_back(request);
                    }
                    for (IoRequest* request : held)
                    {
                        if (request->transferred != static_cast<std::uint64_t>(t) + 1)
                        {
                            ++clashes;
                        }
                        request->transferred = 0;
                        requestPool.give(request);
                    }
                    held.clear();
                }
            });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(requestPool.countFree(), requestPool.capacity());
}

} // namespace
} // namespace sockline
