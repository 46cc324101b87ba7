// The server's side of one console connection: announce the version, wait
// for the client's, then send every test of testFiles in order, one at a
// time, store each result, and write each file once its last result is in.
#pragma once

#include "cpu-probe-server/message_codec.h"
#include "sockline/socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Ownership: the session holds a plain pointer to its socket, which the event
// loop owns. After an error or a disconnect the pointer is cleared and the
// session is inert; it stays in `sessions` until the process ends.
class TestSession
{
public:
    explicit TestSession(sockline::Socket* connection);
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

private:
    // Bound to the socket's callback lists by the constructor.
    void onError(sockline::Socket* sock, std::int32_t error);
    void onDisconnect(sockline::Socket* sock);
    void onReceive(sockline::Socket* sock, const std::uint8_t* data, std::size_t length);
    void onSilence(sockline::Socket* sock);

    void handlePacket(std::span<const std::uint8_t> message);
    void sendNextTest();
    void storeResult(std::span<const std::uint8_t> message);
    void writeResultFile();

    sockline::Socket* socket;
    MessageCodec codec;
    std::size_t currentFile = 0; // index into testFiles
    std::size_t currentCase = 0; // the test whose result is awaited
    // TestsFinished has gone out: nothing is stored or sent any more.
    bool finished = false;
};

extern std::vector<std::unique_ptr<TestSession>> sessions;
