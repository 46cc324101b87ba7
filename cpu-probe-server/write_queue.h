// The server's slow work, in the order it was asked for. A durable result
// file waits for the disk (a data flush and a folder flush, about a
// millisecond each), and on the event loop's one thread every console would
// wait with it. With a WriterThread running, posted work runs on that thread
// while the loop goes on serving; without one (the fuzz targets, which drive
// sessions in memory) it runs at once on the caller's thread.
//
// The log keeps its order all the same: a line printed while work is
// waiting goes out after that work, so the lines read exactly as they would
// if every write had been made in place ("Wrote file" after the file is in
// place, "Tests finished." after every file of the run).
#pragma once

#include <functional>

namespace writequeue
{

// Runs `work` after everything posted before it: on the writer thread when
// one runs, at once otherwise. Any thread may post.
void post(std::function<void()> work);

// Runs `work` at once when nothing posted is waiting or running (or when
// called from the writer thread itself), else posts it. For work that is
// quick and must keep its place among the slow, such as a log line.
void inOrder(std::function<void()> work);

// While one lives, posted work runs on its thread; its end waits for every
// job posted. One at a time. Start it early: a thread started once the
// descriptors have run out trips the sanitizers' own checks.
class WriterThread
{
public:
    WriterThread();
    ~WriterThread();
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;
};

// Returns once nothing posted is waiting or running: what a job uses (the
// event loop's sockets, for one) may go after it. A server that stops after
// a run waits here before it reports the run's files written.
void waitForAll();

// Waits for all posted work at the end of its scope: declared after the
// event loop, it ends the loop's last sends before the loop's sockets go.
class WaitAtEnd
{
public:
    WaitAtEnd() = default;
    ~WaitAtEnd() { waitForAll(); }
    WaitAtEnd(const WaitAtEnd&) = delete;
    WaitAtEnd& operator=(const WaitAtEnd&) = delete;
};

} // namespace writequeue
