/*
 * Runs posted jobs in order on one background thread, or on the caller's thread while no such
 * thread is up. All state sits in one process-wide Queue under one mutex: callers append jobs and
 * signal changed, the serving loop takes them from the front, and idle wakes whoever waits for the
 * last one. The loop drops the lock around a job but keeps busy set, so others still see it as
 * unfinished.
 */
#include "cpu-probe-server/write_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace writequeue
{

namespace
{

struct Queue
{
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable idle;
    std::deque<std::function<void()>> waiting;
    bool threadRuns = false;
    bool stopping = false;
    bool busy = false; // the writer thread is running a job
    std::thread::id writer;
    std::thread thread;
};

Queue& queue()
{
    static Queue instance;
    return instance;
}

void serve()
{
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    for (;;)
    {
        q.changed.wait(lock, [&q] { return q.stopping || !q.waiting.empty(); });
        // Tested before stopping is acted on, so the jobs left at shutdown are still run.
        if (q.waiting.empty())
        {
            return; // stopping, and nothing left
        }
        std::function<void()> work = std::move(q.waiting.front());
        q.waiting.pop_front();
        q.busy = true;
        lock.unlock();
        work();
        lock.lock();
        q.busy = false;
        if (q.waiting.empty())
        {
            q.idle.notify_all();
        }
    }
}

} // namespace

void post(std::function<void()> work)
{
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (q.threadRuns && std::this_thread::get_id() != q.writer)
        {
            q.waiting.push_back(std::move(work));
            q.changed.notify_one();
            return;
        }
    }
    // Runs without the lock, so the job may use the queue itself. On the writer thread it nests
    // inside the posting job, ahead of those waiting.
    work();
}

void inOrder(std::function<void()> work)
{
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    if (q.threadRuns && std::this_thread::get_id() != q.writer && (q.busy || !q.waiting.empty()))
    {
        q.waiting.push_back(std::move(work));
        q.changed.notify_one();
        return;
    }
    // Held while it runs, so that nothing posted meanwhile can overtake it.
    work();
}

void waitForAll()
{
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    if (std::this_thread::get_id() == q.writer)
    {
        return; // the job that asks is the last one running
    }
    q.idle.wait(lock, [&q] { return !q.busy && q.waiting.empty(); });
}

WriterThread::WriterThread()
{
    Queue& q = queue();
    // Held until writer and threadRuns are set, so the new thread cannot take a job before its id
    // is known.
    std::lock_guard lock(q.mutex);
    q.stopping = false;
    q.thread = std::thread(serve);
    q.writer = q.thread.get_id();
    q.threadRuns = true;
}

WriterThread::~WriterThread()
{
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.stopping = true;
        q.changed.notify_one();
    }
    // Joined without the lock, which the serving loop needs to drain the queue.
    q.thread.join();
    std::lock_guard lock(q.mutex);
    q.threadRuns = false;
    q.writer = {};
}

} // namespace writequeue
