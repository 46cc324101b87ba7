// Running the real server binary in a scratch working directory, with its own
// network where the machine allows one, and plain blocking console clients
// that talk to it over loopback with deadlines.
#pragma once

#include "common/case_file.h"
#include "cpu-probe-server/relay_port.h"
#include "host-support/blocking_client.h"
#include "host-support/listener.h"
#ifndef _WIN32
#include "host-support/child_process.h"
#endif
#include "test-support/files.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sockline/platform.h"

namespace server_test
{

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
inline constexpr auto deadline = 10s;

// A port that was free a moment ago, for a server that must be told its port
// (one whose listening line nobody can read).
std::uint16_t freePort();

// `arguments` with "--port 0" in front unless they name a port.
std::vector<std::string> withFreePort(const std::vector<std::string>& arguments);

// Moves this process into a network namespace of its own with loopback up,
// so that the relay port is ours alone; false when the machine does not allow it
// (the tests then share the host's port under a CTest lock).
bool enterOwnNetwork();
// Adds an address to loopback inside our own network; false outside one.
bool addLoopbackAddress(const char* address);
// Whether ServerProcess can start the server under an open-file limit (a
// POSIX rlimit; Windows has none to lower).
bool canLimitFiles();

// A scratch working directory with tests/cpu/input; removed at destruction.
class WorkDirectory
{
public:
    WorkDirectory();

    std::filesystem::path input() const { return root / "tests/cpu/input"; }
    std::filesystem::path results() const { return root / "tests/cpu/wiiu"; }
    void writeTestFile(const std::string& name, const cpuprobe::TestFile& file) const;

private:
    testsupport::ScratchDir scratch;

public:
    const std::filesystem::path root;
};

// The server binary running in a work directory, its standard output and
// error captured in a file beside tests/; with `outputClosed`, standard
// output is a pipe that nobody reads, closed before the server starts, and
// only standard error is captured. `arguments` follow the program's name;
// without a --port among them the server takes a free port (--port 0), so
// that tests running side by side never meet on one.
class ServerProcess
{
public:
    explicit ServerProcess(const WorkDirectory& directory, std::uint64_t fileLimit = 0, bool outputClosed = false,
                           const std::vector<std::string>& arguments = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::string output() const;
    // The listening line once it has come ("Listening on 0.0.0.0:PORT\n"),
    // or empty at the deadline.
    std::string listening() const;
    // The port of the listening line; 0 before it comes.
    std::uint16_t port() const;
    // Waits until the output is exactly `expected` (or the deadline) and
    // returns what it is then, for the caller to compare whole.
    std::string waitForOutput(const std::string& expected) const;
    // The exit status once the program has ended by itself, or -1 at the deadline.
    int waitForExit();
    // Ends a running server; returns its output.
    std::string stop();
    // CPU time the process has used so far, user and system.
    std::chrono::milliseconds cpuTime() const;

    // The process id on POSIX, the process handle on Windows; -1 once ended.
    std::intptr_t pid = -1;

private:
    std::filesystem::path outputPath;
#ifndef _WIN32
    hostsupport::ChildProcess child;
#endif
};

// A blocking client of the relay port; every read gives up at the deadline.
class ConsoleClient
{
public:
    // Connects to `address`:`port`, from `source` when given.
    explicit ConsoleClient(const char* address = "127.0.0.1", const char* source = nullptr,
                           std::uint16_t port = defaultRelayPort);
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    bool connected() const { return socket.connected(); }
    void write(const Bytes& bytes);
    void write(const std::uint8_t* data, std::size_t size);
    // Exactly `count` bytes, or fewer if the server closed or `wait` passed.
    Bytes read(std::size_t count, std::chrono::milliseconds wait = deadline);
    // Whatever arrives within `wait`, stopping at end of stream.
    Bytes readFor(std::chrono::milliseconds wait);
    // True when the server closed the connection without sending anything more.
    bool waitEndOfStream();
    void close() { socket.close(); }
    // Ends the connection with a reset instead of an orderly close.
    void reset() { socket.reset(); }
    // True when no byte and no close waits to be read, at once.
    bool nothingWaiting() const { return !socket.waitReadable(std::chrono::milliseconds{0}); }

private:
    hostsupport::BlockingClient socket;
};

// A plain listener on a free port of all interfaces while it lives, so that
// a server told to take that port finds it taken.
class PortHolder
{
public:
    PortHolder() { listener.open("0.0.0.0", 0); }
    bool holding() const { return listener.listening(); }
    std::uint16_t port() const { return listener.port(); }

private:
    hostsupport::Listener listener;
};

// The bytes of a numeric address, IPv6 if `out.ipv6` is set and IPv4
// otherwise; false when the text is not one.
bool parseNumericAddress(const std::string& text, sockline::platform::PeerAddress& out);

// Test files whose every field differs, so that a swapped or shifted field shows.
cpuprobe::TestFile makeTestFile(std::uint32_t seed, std::size_t count);
// The answer the test clients give: a function of the test, unlike its input,
// and of the client, so that two clients' answers differ.
cpuprobe::RegisterState answerFor(const cpuprobe::TestCase& test, std::uint32_t client = 0);
// The 80-byte answer to `test` carrying answerFor(test, client) and echoing
// the test's word, with aux1's upper half set to garbage that the server
// must drop.
Bytes resultMessage(const cpuprobe::TestCase& test, std::uint32_t client = 0);
// The same message with another instruction word in it.
Bytes withWord(Bytes message, std::uint32_t instr);
// The file as the server must write it, every output answered by `client`.
cpuprobe::TestFile answered(cpuprobe::TestFile file, std::uint32_t client = 0);
std::string fileBytes(const cpuprobe::TestFile& file);

Bytes versionMessage(std::uint32_t version);
Bytes testMessage(const cpuprobe::TestCase& test);
Bytes testsFinishedMessage();

// Reads `count` tests starting at `first` of `file`, each compared whole
// with what must come, and answers each with resultMessage(test, answerer).
testing::AssertionResult answerTests(ConsoleClient& client, const cpuprobe::TestFile& file, std::size_t first,
                                     std::size_t count, std::uint32_t answerer = 0);

} // namespace server_test
