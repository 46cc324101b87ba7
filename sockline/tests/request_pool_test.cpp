#include "sockline/io_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace sockline
{
namespace
{

// The tests of this file run alone in their process's pool: every other test
// gives all of its requests back before it ends.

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

TEST(RequestPool, AnEmptyPoolLendsFromTheHeapAndTakesEverythingBack)
{
    std::vector<IoRequest*> taken;
    for (std::size_t i = 0; i < IoRequestPool::size + 8; ++i)
    {
        taken.push_back(requestPool.take());
        ASSERT_NE(taken.back(), nullptr);
    }
    EXPECT_EQ(requestPool.countFree(), 0u);
    for (std::size_t i = 0; i < taken.size(); ++i)
    {
        EXPECT_EQ(requestPool.owns(taken[i]), i < IoRequestPool::size) << i;
    }
    for (IoRequest* request : taken)
    {
        requestPool.give(request);
    }
    EXPECT_EQ(requestPool.countFree(), IoRequestPool::size);
}

} // namespace
} // namespace sockline
