// What the relay benchmarks (cpu-probe-server, cpu-probe-server-wine and
// ppc-test-client) share: loopback in a fresh namespace, programs started
// with their output in a file, a server awaited until it listens, the count
// of the generated tests, and tests per second from the rounds' times. POSIX
// only.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace benchprocess
{

// In a fresh network namespace loopback starts down.
inline void bringLoopbackUp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) == 0)
    {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ::ioctl(fd, SIOCSIFFLAGS, &request);
    }
    if (fd >= 0)
    {
        ::close(fd);
    }
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Starts `command` (a program's path, then its arguments) in `directory`,
// its standard output and error in `output`.
inline pid_t spawn(const std::filesystem::path& directory, const std::vector<std::string>& command,
                   const std::filesystem::path& output)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::chdir(directory.c_str()) != 0)
        {
            ::_exit(127);
        }
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close(out);
        std::vector<char*> arguments;
        arguments.reserve(command.size() + 1);
        for (const std::string& argument : command)
        {
            arguments.push_back(const_cast<char*>(argument.c_str()));
        }
        arguments.push_back(nullptr);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    return child;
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
