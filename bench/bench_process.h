// What the relay benchmarks (cpu-probe-server, cpu-probe-server-wine and
// ppc-test-client) share: loopback in a fresh namespace, programs started
// with their output in a file, a server awaited until it listens, the count
// of the generated tests, and tests per second from the rounds' times. POSIX
// only.
#pragma once

#include "host-support/child_process.h"
#include "host-support/listener.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace benchprocess
{

using hostsupport::bringLoopbackUp;

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Starts `command` (a program's path, then its arguments) in `directory`,
// its standard output and error in `output`. The child is the caller's to
// wait for.
inline pid_t spawn(const std::filesystem::path& directory, const std::vector<std::string>& command,
                   const std::filesystem::path& output)
{
    const int out = hostsupport::openOutputFile(output);
    hostsupport::ChildProcess child;
    if (out < 0 || !child.start(command, {.directory = directory, .output = out, .error = out}))
    {
        std::fprintf(stderr, "cannot start %s\n", command.front().c_str());
        std::exit(1);
    }
    ::close(out);
    return child.detach();
}

// Starts `command` in `work`, its output in work/server.log, and waits for
// its "Listening on" line; stops the benchmark when it does not come within
// `patience` or the program ends first.
inline pid_t startListening(const std::filesystem::path& work, const std::vector<std::string>& command,
                            std::chrono::seconds patience)
{
    using Clock = std::chrono::steady_clock;
    const std::filesystem::path log = work / "server.log";
    // The last round's log must not pass for this one's before the child truncates it.
    std::filesystem::remove(log);
    const pid_t pid = spawn(work, command, log);
    const auto giveUp = Clock::now() + patience;
    while (readFile(log).find("Listening on") == std::string::npos)
    {
        if (Clock::now() > giveUp || ::waitpid(pid, nullptr, WNOHANG) == pid)
        {
            std::fprintf(stderr, "%s did not start listening:\n%s", command.back().c_str(), readFile(log).c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pid;
}

inline void finish(pid_t pid)
{
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The generated test files in a directory and the tests they hold: each file
// is a count of 8 bytes, then records of 132.
struct TestSet
{
    std::size_t files = 0;
    std::size_t tests = 0;
};

inline TestSet countTests(const std::filesystem::path& input)
{
    constexpr std::size_t countSize = 8;
    constexpr std::size_t recordSize = 132;
    TestSet set;
    for (const auto& entry : std::filesystem::directory_iterator(input))
    {
        ++set.files;
        set.tests += (entry.file_size() - countSize) / recordSize;
    }
    return set;
}

struct Spread
{
    double best = 0;
    double median = 0;
    double worst = 0;
};

// Rates from times: the best is the fastest round.
inline Spread rates(std::vector<double> seconds, std::size_t count)
{
    std::sort(seconds.begin(), seconds.end());
    return {static_cast<double>(count) / seconds.front(), static_cast<double>(count) / seconds[seconds.size() / 2],
            static_cast<double>(count) / seconds.back()};
}

} // namespace benchprocess
