// cpu-probe-server: serves the tests of tests/cpu/input to console test
// clients on the relay port and writes their results under tests/cpu/wiiu (each of
// the three can be given on the command line).
#include "common/host_text.h"
#include "common/printable.h"
#include "common/table_check.h"
#include "common/tool_arguments.h"
#include "cpu-probe-server/case_files.h"
#include "cpu-probe-server/peer_filter.h"
#include "cpu-probe-server/relay_port.h"
#include "cpu-probe-server/session.h"
#include "cpu-probe-server/stdout_log.h"
#include "cpu-probe-server/write_queue.h"
#include "host-support/system_error_text.h"
#include "sockline/event_loop.h"
#include "sockline/socket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace cpuprobe;

namespace
{

constexpr const char* listenHost = "0.0.0.0";

constexpr std::string_view usage =
    "Usage: cpu-probe-server [--input DIR] [--results DIR] [--port N] [--silence MS]\n"
    "                        [--once]\n"
    "       cpu-probe-server --help | --version\n"
    "\n"
    "Serves the tests of tests/cpu/input (under the current directory) to console\n"
    "test clients on TCP port " RELAY_DEFAULT_PORT " of every IPv4 interface, and writes each file's\n"
    "results under tests/cpu/wiiu, which it creates. Runs until it is killed, or\n"
    "with --once until its first client's run ends.\n"
    "\n"
    "  --input DIR       serve the test files of DIR instead of tests/cpu/input\n"
    "  --results DIR     write the results under DIR instead of tests/cpu/wiiu\n"
    "  --port N          listen on port N (1 to 65535) instead of " RELAY_DEFAULT_PORT ", or with 0\n"
    "                    on a free port, which the listening line names\n"
    "  --silence MS      close a connection that sends no version within MS\n"
    "                    milliseconds (1 to 3600000) instead of 10000\n"
    "  --once            serve one client, the first to send its version: exit once\n"
    "                    it has been sent TestsFinished and its results are written\n"
    "  --help, -h        this text\n"
    "  --version         the tool's name and version\n"
    "\n"
    "Exit status: 0 after a whole --once run; 1 when the port is taken, the result\n"
    "directory cannot be created or the event loop cannot wait, and with --once\n"
    "when a result file cannot be written or the client leaves early; 2 for an\n"
    "unknown argument or a bad value, with one line and nothing opened.\n";

struct Options
{
    std::string port = RELAY_DEFAULT_PORT;
    std::chrono::milliseconds silenceLimit = TestSession::defaultSilenceLimit;
    bool once = false;
};

int refuse(const std::string& problem)
{
    return toolargs::refuse("cpu-probe-server", problem);
}

// Decimal digits only, from 1 to `most`, no leading zero: a port goes to the
// resolver as it stands, which would take a service name or a port of 0 as well.
bool isNumber(std::string_view text, unsigned long most)
{
    if (text.empty() || text.size() > 7 || text.front() == '0' ||
        !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    {
        return false;
    }
    return std::stoul(std::string(text)) <= most;
}

// The command line, or the status to leave with: --help and --version answer
// alone; every other option takes a value, once.
std::optional<int> parseArguments(int argc, char** argv, Options& options)
{
    const std::vector<std::string_view> arguments = toolargs::arguments(argc, argv);
    toolargs::Scanner scanner(arguments, {"--help", "--version", "--once"},
                              {"--input", "--results", "--port", "--silence"});
    toolargs::Argument argument;
    std::vector<std::string_view> given;
    while (scanner.next(argument))
    {
        if (const std::optional<int> status = toolargs::answerOrRefuse("cpu-probe-server", usage, scanner, argument))
        {
            return status;
        }
        if (argument.name == "--once")
        {
            if (options.once)
            {
                return refuse("--once given twice");
            }
            options.once = true;
            continue;
        }
        if (!argument.hasValue)
        {
            return refuse(std::string(argument.name) + " needs a value");
        }
        if (std::ranges::find(given, argument.name) != given.end())
        {
            return refuse(std::string(argument.name) + " given twice");
        }
        given.push_back(argument.name);
        const std::string_view value = argument.value;
        if (argument.name == "--port")
        {
            if (value != "0" && !isNumber(value, 65535))
            {
                return refuse("--port takes a number from 0 to 65535, not \"" + std::string(value) + "\"");
            }
            options.port = value;
        }
        else if (argument.name == "--silence")
        {
            if (!isNumber(value, 3600000))
            {
                return refuse("--silence takes milliseconds from 1 to 3600000, not \"" + std::string(value) + "\"");
            }
            options.silenceLimit = std::chrono::milliseconds(std::stoul(std::string(value)));
        }
        else if (value.empty())
        {
            return refuse(std::string(argument.name) + " needs a directory");
        }
        else
        {
            (argument.name == "--input" ? inputDirectory : resultDirectory) = value;
        }
    }
    return std::nullopt;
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

void acceptConnection(sockline::EventLoop& loop, sockline::Socket* listener, std::chrono::milliseconds silenceLimit,
                      const TestSession::EndCallback& onEnd)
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
    TestSession::start(connection, testFiles, silenceLimit, onEnd);
    loop.addSocket(connection);
}

} // namespace

namespace
{

// The program, given its arguments in UTF-8.
int runServer(int argc, char** argv)
{
    Options options;
    if (const std::optional<int> status = parseArguments(argc, argv, options))
    {
        return *status;
    }
    ignoreBrokenPipes();
    // Result files are written and flushed on their own thread.
    const writequeue::WriterThread writer;
    if (!loadTests())
    {
        return 1;
    }
    if (const std::string fault = findTableFault(instructionTable()); !fault.empty())
    {
        printLine("Instruction table: " + fault);
        return 1;
    }

    sockline::EventLoop loop;
    // Its jobs may send on the loop's sockets: they end before the loop does.
    const writequeue::WaitAtEnd lastJobsFirst;
    auto listener = std::make_unique<sockline::Socket>();
    listener->errorCallbacks.push_back([](sockline::Socket*, std::int32_t error)
                                       { printLine("Listen Socket Error: " + std::to_string(error)); });
    listener->disconnectCallbacks.push_back([](sockline::Socket*) { printLine("Listen Socket Disconnected"); });
    // With --once, the first run to end stops the loop; later ones count for nothing.
    std::optional<TestSession::RunEnd> onceEnd;
    TestSession::EndCallback onEnd;
    if (options.once)
    {
        onEnd = [&loop, &onceEnd](const TestSession::RunEnd& end)
        {
            if (!onceEnd)
            {
                onceEnd = end;
                loop.stop();
            }
        };
    }
    listener->acceptCallbacks.push_back([&loop, &options, &onEnd](sockline::Socket* socket)
                                        { acceptConnection(loop, socket, options.silenceLimit, onEnd); });
    if (!listener->listen(listenHost, options.port.c_str()))
    {
        // A script that starts the server must be able to tell.
        printLine("Error starting connect!");
        printLine(std::string("Cannot listen on ") + listenHost + ":" + options.port + ": " +
                  (listener->listenError() == 0 ? std::string("cannot resolve the address")
                                                : hostsupport::systemErrorText(listener->listenError())));
        return 1;
    }
    if (!hasTests())
    {
        // The server still serves (a client gets TestsFinished at once), but a
        // wrong working directory must not pass for a run that had nothing to do.
        printLine("No tests in " + printable(inputDirectory));
    }
    // The port taken, which --port 0 leaves to the system.
    printLine(std::string("Listening on ") + listenHost + ":" + std::to_string(listener->localPort()));
    loop.addSocket(listener.release());
    loop.running = true;
    loop.run();
    if (onceEnd)
    {
        // A client that left early may leave files still being written: the
        // status says whether every one of them got to the disk.
        writequeue::waitForAll();
        return onceEnd->finished && TestSession::lostResultFiles() == 0 ? 0 : 1;
    }
    // Only --once clears `running`; otherwise the loop ends when its wait fails.
    printLine("Event loop wait failed");
    return 1;
}

} // namespace

#ifdef _WIN32
// Built with -municode: the command line as the system holds it, rather than
// its local code page form, which has no room for most names.
int wmain(int argc, wchar_t** argv)
{
    Utf8Arguments arguments(argc, argv);
    return runServer(arguments.argc(), arguments.argv());
}
#else
int main(int argc, char** argv)
{
    return runServer(argc, argv);
}
#endif
