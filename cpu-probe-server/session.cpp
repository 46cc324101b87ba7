#include "cpu-probe-server/session.h"

#include "common/printable.h"
#include "cpu-probe-server/case_files.h"
#include "cpu-probe-server/packet.h"
#include "cpu-probe-server/stdout_log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

std::vector<std::unique_ptr<TestSession>> sessions;

namespace
{

// A peer that sends no Version this long after it connected (its wait in the
// system's backlog counts) is closed, so that silent peers cannot keep every
// descriptor. One that waited there longer still gets a moment to answer the
// Version the server has only now sent.
constexpr std::chrono::milliseconds silenceLimit = std::chrono::seconds(10);
constexpr std::chrono::milliseconds answerGrace = std::chrono::seconds(1);

} // namespace

TestSession::TestSession(sockline::Socket* connection) : socket(connection)
{
    socket->errorCallbacks.push_back([this](sockline::Socket* sock, std::int32_t error) { onError(sock, error); });
    socket->disconnectCallbacks.push_back([this](sockline::Socket* sock) { onDisconnect(sock); });
    socket->receiveCallbacks.push_back([this](sockline::Socket* sock, const std::uint8_t* data, std::size_t length)
                                       { onReceive(sock, data, length); });
    socket->timerCallbacks.push_back([this](sockline::Socket* sock) { onSilence(sock); });
    socket->startTimer(std::max(silenceLimit - socket->quietFor(), answerGrace));
    const VersionBytes version = encodeVersion({.version = serverVersion});
    socket->send(version.data(), version.size());
    socket->recv(codec.wanted());
}

void TestSession::onError(sockline::Socket*, std::int32_t error)
{
    printLine("Socket error: " + std::to_string(error));
    socket = nullptr;
}

void TestSession::onDisconnect(sockline::Socket*)
{
    printLine("Socket Disconnected");
    socket = nullptr;
}

// Closing takes the socket out of the loop, and its descriptor goes to the
// next peer waiting.
void TestSession::onSilence(sockline::Socket* sock)
{
    printLine("Closed a connection that sent nothing");
    sock->close();
    socket = nullptr;
}

// Each receive asks for exactly the bytes that complete the header or the
// body, so every delivery ends a part and at most one message.
void TestSession::onReceive(sockline::Socket* sock, const std::uint8_t* data, std::size_t length)
{
    if (socket == nullptr)
    {
        return;
    }
    std::span<const std::uint8_t> input(data, length);
    while (const auto message = codec.take(input))
    {
        handlePacket(*message);
    }
    if (socket != nullptr)
    {
        sock->recv(codec.wanted());
    }
}

void TestSession::handlePacket(std::span<const std::uint8_t> message)
{
    const PacketHeader header = decodeHeader(message.data());
    if (header.command == Version)
    {
        VersionPacket packet;
        if (!decodeVersion(message.data(), message.size(), packet))
        {
            printLine("Dropped a Version message of " + std::to_string(message.size()) + " bytes");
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
        sendNextTest();
    }
    else if (header.command == ExecuteTest)
    {
        storeResult(message);
    }
}

void TestSession::storeResult(std::span<const std::uint8_t> message)
{
    ExecuteTestPacket packet;
    if (!decodeExecuteTest(message.data(), message.size(), packet))
    {
        printLine("Dropped a result of " + std::to_string(message.size()) + " bytes");
        return;
    }
    // Past the last file there is no test to answer.
    if (finished || currentFile == testFiles.size())
    {
        return;
    }
    std::vector<TestCase>& cases = testFiles[currentFile].cases.tests;
    if (currentCase < cases.size())
    {
        takeResult(packet, cases[currentCase].output);
        ++currentCase;
    }
    sendNextTest();
}

void TestSession::sendNextTest()
{
    while (currentFile < testFiles.size() && currentCase == testFiles[currentFile].cases.tests.size())
    {
        writeResultFile();
        ++currentFile;
        currentCase = 0;
    }
    if (currentFile == testFiles.size())
    {
        printLine("Tests finished.");
        const TestsFinishedBytes message = encodeTestsFinished();
        socket->send(message.data(), message.size());
        finished = true;
        return;
    }
    const ExecuteTestBytes test = encodeExecuteTest(makeTestPacket(testFiles[currentFile].cases.tests[currentCase]));
    socket->send(test.data(), test.size());
}

// Written under a temporary name and renamed into place, so that a run cut
// short never leaves a partial file under the real name.
void TestSession::writeResultFile()
{
    const TestFileEntry& entry = testFiles[currentFile];
    const std::string path = std::string(resultDirectory) + "/" + entry.fileName;
    const std::string temporary = std::string(resultDirectory) + "/." + entry.fileName + ".partial";
    std::string failure;
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream.is_open())
        {
            failure = std::strerror(errno);
        }
        else
        {
            // The archive reports a short write by exception.
            try
            {
                saveTestFile(stream, entry.cases);
            }
            catch (const cereal::Exception& exception)
            {
                failure = exception.what();
            }
            errno = 0;
            stream.close();
            if (failure.empty() && stream.fail())
            {
                failure = errno != 0 ? std::strerror(errno) : "Failed to flush output stream!";
            }
        }
    }
    // std::filesystem::rename replaces an earlier result on every host;
    // Windows' own rename() refuses a name that exists.
    std::error_code renamed;
    if (failure.empty())
    {
        std::filesystem::rename(temporary, path, renamed);
        if (renamed)
        {
            failure = renamed.message();
        }
    }
    if (!failure.empty())
    {
        std::remove(temporary.c_str());
        printLine("Cannot write " + printable(path) + ": " + failure);
        return;
    }
    printLine("Wrote file " + printable(path));
}
