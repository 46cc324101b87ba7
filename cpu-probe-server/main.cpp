// cpu-probe-server: serves the tests of tests/cpu/input to console test
// clients on port 8008 and writes their results under tests/cpu/wiiu.
#include "common/decode_tree.h"
#include "common/instruction_table.h"
#include "cpu-probe-server/case_files.h"
#include "cpu-probe-server/peer_filter.h"
#include "cpu-probe-server/session.h"
#include "cpu-probe-server/stdout_log.h"
#include "sockline/event_loop.h"
#include "sockline/socket.h"

#include <memory>
#include <string>

namespace
{

constexpr const char* listenHost = "0.0.0.0";
constexpr const char* listenService = "8008";

void acceptConnection(sockline::EventLoop& loop, sockline::Socket* listener)
{
    sockline::Socket* connection = listener->accept();
    sockline::platform::PeerAddress peer;
    if (connection != nullptr && !connection->peerAddress(peer))
    {
        // The peer left before it could be looked at.
        delete connection;
        connection = nullptr;
    }
    if (connection == nullptr)
    {
        printLine("Failed to accept new connection");
        return;
    }
    if (!isLocalPeer(peer))
    {
        // Not a byte goes to it: the socket was never handed to the loop.
        printLine("Refused connection from " + peer.text);
        delete connection;
        return;
    }
    printLine("New Connection Accepted");
    // No TCP_NODELAY: every message goes out in one send and the client
    // answers before the next, so small writes are never held back; turning
    // it on measured no faster.
    TestSession::start(connection, testFiles);
    loop.addSocket(connection);
}

} // namespace

int main()
{
    ignoreBrokenPipes();
    if (!loadTests())
    {
        return 1;
    }
    buildInstructionTable();
    buildDecodeTree();

    sockline::EventLoop loop;
    auto listener = std::make_unique<sockline::Socket>();
    listener->errorCallbacks.push_back([](sockline::Socket*, std::int32_t error)
                                       { printLine("Listen Socket Error: " + std::to_string(error)); });
    listener->disconnectCallbacks.push_back([](sockline::Socket*) { printLine("Listen Socket Disconnected"); });
    listener->acceptCallbacks.push_back([&loop](sockline::Socket* socket) { acceptConnection(loop, socket); });
    if (!listener->listen(listenHost, listenService))
    {
        // A script that starts the server must be able to tell.
        printLine("Error starting connect!");
        return 1;
    }
    printLine(std::string("Listening on ") + listenHost + ":" + listenService);
    loop.addSocket(listener.release());
    loop.running = true;
    loop.run();
    // Nothing clears `running`, so the loop only ends when its wait fails.
    printLine("Event loop wait failed");
    return 1;
}
