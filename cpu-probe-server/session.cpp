#include "cpu-probe-server/session.h"

#include "common/host_text.h"
#include "common/printable.h"
#include "cpu-probe-server/packet.h"
#include "cpu-probe-server/stdout_log.h"
#include "cpu-probe-server/write_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

using namespace cpuprobe;

namespace
{

// A peer that waited in the system's backlog past the silence limit still
// gets a moment to answer the Version the server has only now sent.
constexpr std::chrono::milliseconds answerGrace = std::chrono::seconds(1);

} // namespace

void TestSession::start(sockline::Socket* connection, const std::vector<TestFileEntry>& tests,
                        std::chrono::milliseconds silenceLimit, EndCallback onEnd)
{
    const auto session = std::make_shared<TestSession>(connection, tests);
    session->endCallback = std::move(onEnd);
    if (session->endCallback)
    {
        connection->sendCallbacks.push_back([session](sockline::Socket*, const std::uint8_t*, std::size_t)
                                            { session->onSent(); });
    }
    connection->errorCallbacks.push_back([session](sockline::Socket* sock, std::int32_t error)
                                         { session->onError(sock, error); });
    connection->disconnectCallbacks.push_back([session](sockline::Socket* sock) { session->onDisconnect(sock); });
    connection->receiveCallbacks.push_back([session](sockline::Socket* sock, const std::uint8_t* data,
                                                     std::size_t length) { session->onReceive(sock, data, length); });
    connection->timerCallbacks.push_back([session](sockline::Socket* sock) { session->onSilence(sock); });
    connection->startTimer(std::max(silenceLimit - connection->quietFor(), std::min(answerGrace, silenceLimit)));
    const VersionBytes version = encodeVersion({.version = serverVersion});
    session->send(version.data(), version.size());
    connection->recv(session->codec.wanted());
}

TestSession::TestSession(sockline::Socket* connection, const std::vector<TestFileEntry>& tests)
    : socket(connection), testFiles(tests)
{
}

void TestSession::send(const void* data, std::size_t size)
{
    const std::lock_guard lock(socketGuard);
    // Counted before it can finish, which it may at once on the loop's thread.
    ++sendsOut;
    if (!socket->send(data, size))
    {
        --sendsOut;
    }
}

void TestSession::onError(sockline::Socket*, std::int32_t error)
{
    printLine("Socket error: " + std::to_string(error));
    reportEnd(markClosed());
}

void TestSession::onDisconnect(sockline::Socket*)
{
    printLine("Socket Disconnected");
    reportEnd(markClosed());
}

// Sends finish in the order they started: the last one out after
// TestsFinished went is TestsFinished.
void TestSession::onSent()
{
    bool done = false;
    {
        const std::lock_guard lock(socketGuard);
        --sendsOut;
        done = testsFinishedSent && sendsOut == 0;
    }
    if (done)
    {
        reportEnd(true);
    }
}

void TestSession::reportEnd(bool finishedRun)
{
    if (running && endCallback)
    {
        const EndCallback callback = std::move(endCallback);
        endCallback = {};
        callback(RunEnd{.finished = finishedRun});
    }
}

// Closing takes the socket out of the loop, and its descriptor goes to the
// next peer waiting.
void TestSession::onSilence(sockline::Socket* sock)
{
    printLine("Closed a connection that sent nothing");
    sock->close();
    markClosed();
}

bool TestSession::markClosed()
{
    const std::lock_guard lock(socketGuard);
    closed = true;
    return testsFinishedSent;
}

// Each receive asks for exactly the bytes that complete the header or the
// body, so every delivery ends a part and at most one message.
void TestSession::onReceive(sockline::Socket* sock, const std::uint8_t* data, std::size_t length)
{
    if (closed)
    {
        return;
    }
    std::span<const std::uint8_t> input(data, length);
    while (const auto message = codec.take(input))
    {
        handlePacket(*message);
    }
    if (!closed)
    {
        sock->recv(codec.wanted());
    }
}

// A Version or result that is too short, or longer than any message of the
// protocol (its body skipped by the codec), is dropped with its size.
void TestSession::handlePacket(const Message& message)
{
    const PacketHeader header = decodeHeader(message.bytes.data());
    if (header.command == Version)
    {
        VersionPacket packet;
        if (message.skipped() || !decodeVersion(message.bytes.data(), message.bytes.size(), packet))
        {
            printLine("Dropped a Version message of " + std::to_string(message.size) + " bytes");
            return;
        }
        socket->stopTimer();
        if (finished)
        {
            return;
        }
        printLine("Server Version: " + std::to_string(serverVersion) +
                  ", Client Version: " + std::to_string(packet.version));
        printLine("Running tests...");
        running = true;
        sendNextTest();
    }
    else if (header.command == ExecuteTest)
    {
        storeResult(message);
    }
}

// An answer counts only for the test that is out, and only if it names that
// test's word or none (a client that does not echo the word still works): a
// duplicate, an answer before any test and one after TestsFinished would
// otherwise shift every later result.
void TestSession::storeResult(const Message& message)
{
    ExecuteTestPacket packet;
    if (message.skipped() || !decodeExecuteTest(message.bytes.data(), message.bytes.size(), packet))
    {
        printLine("Dropped a result of " + std::to_string(message.size) + " bytes");
        return;
    }
    if (!outstanding || (packet.instr != 0 && packet.instr != testFiles[currentFile].cases.tests[currentCase()].instr))
    {
        printLine("Dropped a result that answers no test sent");
        return;
    }
    outstanding = false;
    if (answers.empty())
    {
        // Room for exactly this file's answers, taken only once one has come.
        answers.reserve(testFiles[currentFile].cases.tests.size());
    }
    takeResult(packet, answers.emplace_back());
    sendNextTest();
}

void TestSession::sendNextTest()
{
    while (currentFile < testFiles.size() && currentCase() == testFiles[currentFile].cases.tests.size())
    {
        writeResultFile();
        ++currentFile;
        // The next file's answers start from nothing, and so does the memory.
        answers = {};
    }
    if (currentFile == testFiles.size())
    {
        finished = true;
        finishRun();
        return;
    }
    const ExecuteTestBytes test = encodeExecuteTest(makeTestPacket(testFiles[currentFile].cases.tests[currentCase()]));
    send(test.data(), test.size());
    outstanding = true;
}

// After every result file of the run is written and flushed: a client told
// TestsFinished, and a script that waits for the client, finds them all on
// disk. The client is told all the same when some were lost: it has
// answered every test, and what was lost is the server's to report.
void TestSession::finishRun()
{
    writequeue::post(
        [session = shared_from_this()]
        {
            const std::size_t lost = session->lostFiles;
            if (lost == 0)
            {
                printLine("Tests finished.");
            }
            else
            {
                printLine("Tests finished, but " + std::to_string(lost) +
                          (lost == 1 ? " result file was lost." : " result files were lost."));
            }
            const std::lock_guard lock(session->socketGuard);
            if (!session->closed)
            {
                const TestsFinishedBytes message = encodeTestsFinished();
                ++session->sendsOut;
                session->testsFinishedSent = session->socket->send(message.data(), message.size());
                if (!session->testsFinishedSent)
                {
                    --session->sendsOut;
                }
            }
        });
}

// The whole file from this session's answers alone, put in place at once:
// a reader sees the earlier result or this one, never a part, and the
// temporary is never a file or link that was there before. The write waits
// for the disk, off the loop's thread where a writer thread runs.
void TestSession::writeResultFile()
{
    const TestFileEntry& entry = testFiles[currentFile];
    std::string path = std::string(resultDirectory) + "/" + entry.fileName;
    TestFile results = entry.cases;
    for (std::size_t index = 0; index < answers.size(); ++index)
    {
        results.tests[index].output = answers[index];
    }
    writequeue::post(
        [session = shared_from_this(), path = std::move(path), results = std::move(results)]
        {
            // A console's answers cannot be made again: the file must outlast a power cut.
            if (const WriteResult written = writeTestFile(hostPath(path), results, Durability::Durable); !written.ok())
            {
                printLine("Cannot write " + printable(path) + ": " + describe(written));
                ++session->lostFiles;
                ++lostInAll;
                return;
            }
            printLine("Wrote file " + printable(path));
        });
}
