// cpu-probe-server: serves the tests of tests/cpu/input to console test
// clients on port 8008 and writes their results under tests/cpu/wiiu (each of
// the three can be given on the command line).
#include "common/printable.h"
#include "common/table_check.h"
#include "common/tool_arguments.h"
#include "cpu-probe-server/case_files.h"
#include "cpu-probe-server/host_text.h"
#include "cpu-probe-server/peer_filter.h"
#include "cpu-probe-server/session.h"
#include "cpu-probe-server/stdout_log.h"
#include "sockline/event_loop.h"
#include "sockline/socket.h"

#include <algorithm>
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

constexpr std::string_view usage = "Usage: cpu-probe-server [--input DIR] [--results DIR] [--port N]\n"
                                   "       cpu-probe-server --help | --version\n"
                                   "\n"
                                   "Serves the tests of tests/cpu/input (under the current directory) to console\n"
                                   "test clients on TCP port 8008 of every IPv4 interface, and writes each file's\n"
                                   "results under tests/cpu/wiiu, which it creates. Runs until it is killed.\n"
                                   "\n"
                                   "  --input DIR       serve the test files of DIR instead of tests/cpu/input\n"
                                   "  --results DIR     write the results under DIR instead of tests/cpu/wiiu\n"
                                   "  --port N          listen on port N (1 to 65535) instead of 8008\n"
                                   "  --help            this text\n"
                                   "  --version         the tool's name and version\n"
                                   "\n"
                                   "Exit status: 1 when the port is taken, the result directory cannot be created\n"
                                   "or the event loop cannot wait; 2 for an unknown argument or a bad value, with\n"
                                   "one line and nothing opened.\n";

struct Options
{
    std::string port = "8008";
};

bool isKnownOption(std::string_view argument)
{
    return argument == "--help" || argument == "--version" || argument == "--input" || argument == "--results" ||
           argument == "--port";
}

int refuse(const std::string& problem)
{
    return toolargs::refuse("cpu-probe-server", problem);
}

std::string refusal(std::string_view argument)
{
    return toolargs::refusal(argument, isKnownOption(argument));
}

int answer(std::string_view option)
{
    return toolargs::answer("cpu-probe-server", usage, option);
}

// Decimal digits only, 1 to 65535: the text goes to the resolver as it stands,
// which would take a service name or a port of 0 as well.
bool isPort(std::string_view text)
{
    if (text.empty() || text.size() > 5 || text.front() == '0' ||
        !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    {
        return false;
    }
    return std::stoul(std::string(text)) <= 65535;
}

// The command line, or the status to leave with: --help and --version answer
// alone; every other option takes the next argument, once.
std::optional<int> parseArguments(int argc, char** argv, Options& options)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "--version")
    {
        return argc == 2 ? answer(first) : refuse(refusal(argv[2]));
    }
    std::vector<std::string_view> given;
    for (int index = 1; index < argc; ++index)
    {
        const std::string_view argument = argv[index];
        if (argument != "--input" && argument != "--results" && argument != "--port")
        {
            return refuse(refusal(argument));
        }
        if (index + 1 == argc)
        {
            return refuse(std::string(argument) + " needs a value");
        }
        if (std::ranges::find(given, argument) != given.end())
        {
            return refuse(std::string(argument) + " given twice");
        }
        given.push_back(argument);
        const std::string_view value = argv[++index];
        if (argument == "--port")
        {
            if (!isPort(value))
            {
                return refuse("--port takes a number from 1 to 65535, not \"" + std::string(value) + "\"");
            }
            options.port = value;
        }
        else if (value.empty())
        {
            return refuse(std::string(argument) + " needs a directory");
        }
        else
        {
            (argument == "--input" ? inputDirectory : resultDirectory) = value;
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
    auto listener = std::make_unique<sockline::Socket>();
    listener->errorCallbacks.push_back([](sockline::Socket*, std::int32_t error)
                                       { printLine("Listen Socket Error: " + std::to_string(error)); });
    listener->disconnectCallbacks.push_back([](sockline::Socket*) { printLine("Listen Socket Disconnected"); });
    listener->acceptCallbacks.push_back([&loop](sockline::Socket* socket) { acceptConnection(loop, socket); });
    if (!listener->listen(listenHost, options.port.c_str()))
    {
        // A script that starts the server must be able to tell.
        printLine("Error starting connect!");
        return 1;
    }
    if (!hasTests())
    {
        // The server still serves (a client gets TestsFinished at once), but a
        // wrong working directory must not pass for a run that had nothing to do.
        printLine("No tests in " + printable(inputDirectory));
    }
    printLine(std::string("Listening on ") + listenHost + ":" + options.port);
    loop.addSocket(listener.release());
    loop.running = true;
    loop.run();
    // Nothing clears `running`, so the loop only ends when its wait fails.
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
