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

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace
{

constexpr const char* listenHost = "0.0.0.0";
constexpr const char* listenService = "8008";

constexpr std::string_view usage = "Usage: cpu-probe-server\n"
                                   "       cpu-probe-server --help | --version\n"
                                   "\n"
                                   "Serves the tests of tests/cpu/input (under the current directory) to console\n"
                                   "test clients on TCP port 8008 of every IPv4 interface, and writes each file's\n"
                                   "results under tests/cpu/wiiu, which it creates. Runs until it is killed.\n"
                                   "\n"
                                   "Exit status: 1 when the port is taken, tests/cpu/wiiu cannot be created or the\n"
                                   "event loop cannot wait; 2 for any other argument, with nothing opened.\n";

bool isKnownOption(std::string_view argument)
{
    return argument == "--help" || argument == "--version";
}

// The server takes no arguments: the two options it knows answer alone, and
// anything else is refused before a directory or a port is opened.
int answerArguments(int argc, char** argv)
{
    const std::string_view first = argv[1];
    if (argc == 2 && first == "--help")
    {
        std::fputs(usage.data(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && first == "--version")
    {
        std::puts("cpu-probe-server " PROBE_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const std::string_view refused = isKnownOption(first) ? argv[2] : argv[1];
    const bool option = refused.starts_with('-') && !isKnownOption(refused);
    std::fprintf(stderr, "cpu-probe-server: %s %.*s (cpu-probe-server --help shows the usage)\n",
                 option ? "unknown option" : "unexpected argument", static_cast<int>(refused.size()), refused.data());
    return 2;
}

bool hasTests()
{
    for (const TestFileEntry& file : testFiles)
    {
        if (!file.cases.tests.empty())
        {
            return true;
        }
    }
    return false;
}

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

int main(int argc, char** argv)
{
    if (argc > 1)
    {
        return answerArguments(argc, argv);
    }
    ignoreBrokenPipes();
    if (!loadTests())
    {
        return 1;
    }
    if (const std::string fault = buildInstructionTable(); !fault.empty())
    {
        printLine("Instruction table: " + fault);
        return 1;
    }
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
    if (!hasTests())
    {
        // The server still serves (a client gets TestsFinished at once), but a
        // wrong working directory must not pass for a run that had nothing to do.
        printLine(std::string("No tests in ") + inputDirectory);
    }
    printLine(std::string("Listening on ") + listenHost + ":" + listenService);
    loop.addSocket(listener.release());
    loop.running = true;
    loop.run();
    // Nothing clears `running`, so the loop only ends when its wait fails.
    printLine("Event loop wait failed");
    return 1;
}
