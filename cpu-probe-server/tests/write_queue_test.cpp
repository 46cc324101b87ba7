#include "cpu-probe-server/write_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

class Log
{
public:
    void add(std::string entry)
    {
        const std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
    std::vector<std::string> taken()
    {
        const std::lock_guard lock(mutex);
        return entries;
    }

private:
    std::mutex mutex;
    std::vector<std::string> entries;
};

// A line asked for while a write waits on the disk comes after it, and one
// asked for when nothing waits goes out at once, on the caller's thread.
TEST(WriteQueue, LinesKeepTheirPlaceBehindSlowWork)
{
    Log log;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id writerId;
    {
        const writequeue::WriterThread writer;
        std::promise<void> disk;
        const std::shared_future<void> flushed = disk.get_future().share();
        writequeue::post(
            [&]
            {
                flushed.wait();
                writerId = std::this_thread::get_id();
                log.add("wrote a");
            });
        writequeue::inOrder([&] { log.add("line after a"); });
        writequeue::post([&] { log.add("wrote b"); });
        writequeue::inOrder([&] { log.add("line after b"); });
        EXPECT_EQ(log.taken(), std::vector<std::string>{});
        disk.set_value();
        writequeue::waitForAll();
        EXPECT_EQ(log.taken(), (std::vector<std::string>{"wrote a", "line after a", "wrote b", "line after b"}));
        std::thread::id lineThread;
        writequeue::inOrder([&] { lineThread = std::this_thread::get_id(); });
        EXPECT_EQ(lineThread, caller);
    }
    EXPECT_NE(writerId, caller);
    // Without a writer thread, posted work runs at once.
    std::thread::id postThread;
    writequeue::post([&] { postThread = std::this_thread::get_id(); });
    EXPECT_EQ(postThread, caller);
}

// The thread's end runs what is still waiting: no result is dropped.
TEST(WriteQueue, TheThreadsEndRunsEveryJob)
{
    Log log;
    {
        const writequeue::WriterThread writer;
        for (int index = 0; index < 3; ++index)
        {
            writequeue::post([&log, index] { log.add(std::to_string(index)); });
        }
    }
    EXPECT_EQ(log.taken(), (std::vector<std::string>{"0", "1", "2"}));
}

} // namespace
