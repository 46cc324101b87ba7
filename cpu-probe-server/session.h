// The server's side of one console connection: announce the version, wait
// for the client's, then send every test of the test set in order, one at a
// time, keep each answer, and write each file once its last answer is in.
#pragma once

#include "cpu-probe-server/case_files.h"
#include "cpu-probe-server/message_codec.h"
#include "sockline/socket.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Ownership: a session belongs to its socket. `start` binds it to the
// socket's callback lists, whose callables hold the only references to it, so
// the session is freed with the socket's lists when the event loop destroys
// the socket after its removal (after a disconnect, an error, or the close of
// a peer that stayed silent). No callback can run on a freed session, since
// the callbacks go with it; and the session's pointer to its socket is valid
// for the session's whole life.
// The test set is shared by every session and only read; each session keeps
// the answers of its own current file.
// Threads: the session runs on the loop thread, but its result files, the
// closing line and TestsFinished go through the write queue (write_queue.h),
// whose jobs hold the session alive and may run on the writer thread. They
// touch only `lostFiles`, which nothing else does, and the socket with its
// count of sends, under `socketGuard` and only while `closed` is clear: the
// loop destroys the socket only after a callback here has set `closed`.
class TestSession : public std::enable_shared_from_this<TestSession>
{
public:
    // How a run ended, for a server that serves one client and stops: once
    // TestsFinished has gone out, or when the client left before it; a
    // connection that never sent its Version ran nothing and has no end.
    // TestsFinished goes out after every result file of the run is written;
    // a client that left early may leave files still waiting in the write
    // queue. Whether any was lost is lostResultFiles() once the queue is
    // empty (writequeue::waitForAll).
    struct RunEnd
    {
        bool finished = false;
    };
    using EndCallback = std::function<void(const RunEnd&)>;

    // Binds a new session to an accepted connection, sends the version and
    // starts the first read; the caller then hands the socket to the loop.
    // A peer that sends no Version within `silenceLimit` of connecting (its
    // wait in the system's backlog counts) is closed, so that silent peers
    // cannot keep every descriptor.
    // `onEnd`, when given, is called once when the run ends.
    static void start(sockline::Socket* connection, const std::vector<TestFileEntry>& tests,
                      std::chrono::milliseconds silenceLimit = defaultSilenceLimit, EndCallback onEnd = {});
    static constexpr std::chrono::milliseconds defaultSilenceLimit = std::chrono::seconds(10);

    TestSession(sockline::Socket* connection, const std::vector<TestFileEntry>& tests);
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    // Result files that no session could write since the process started:
    // a run that lost one has failed, whatever the client was told.
    static std::size_t lostResultFiles() { return lostInAll.load(); }

private:
    // Bound to the socket's callback lists by `start`.
    void onError(sockline::Socket* sock, std::int32_t error);
    void onDisconnect(sockline::Socket* sock);
    void onReceive(sockline::Socket* sock, const std::uint8_t* data, std::size_t length);
    void onSilence(sockline::Socket* sock);
    void onSent();
    void send(const void* data, std::size_t size);
    void reportEnd(bool finishedRun);

    void handlePacket(const Message& message);
    void sendNextTest();
    void storeResult(const Message& message);
    void writeResultFile();
    void finishRun();
    // Whether TestsFinished had gone out by then.
    bool markClosed();
    // The test whose answer comes next: the one after the answers held.
    std::size_t currentCase() const { return answers.size(); }

    sockline::Socket* socket;
    const std::vector<TestFileEntry>& testFiles;
    MessageCodec codec;
    std::size_t currentFile = 0; // index into testFiles
    // The output states of currentFile's cases answered so far, in order.
    std::vector<cpuprobe::RegisterState> answers;
    // The test at currentCase has gone out and its answer has not come.
    bool outstanding = false;
    // TestsFinished has gone out: nothing is stored or sent any more.
    bool finished = false;
    // The connection failed or its peer closed it: nothing is sent any more.
    // Set under socketGuard.
    bool closed = false;
    // The closing job has handed TestsFinished to the socket. Under socketGuard.
    bool testsFinishedSent = false;
    // Sends started and not yet done; TestsFinished has gone once it is 0.
    // Under socketGuard, since the closing job sends from the writer thread.
    std::size_t sendsOut = 0;
    std::mutex socketGuard;
    // Result files of this session's run that could not be written; the
    // write queue's jobs alone count and read them.
    std::size_t lostFiles = 0;

    static inline std::atomic<std::size_t> lostInAll = 0;
    // The client's Version came: a run is under way, and it will have an end.
    bool running = false;
    EndCallback endCallback;
};
