// A program started as a child process and timed from its start to its end,
// for the POSIX test harness and the benchmarks that run a tool whole. POSIX
// only; no shell is involved.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hostsupport
{

struct ChildOptions
{
    // The working directory; empty: this process's.
    std::filesystem::path directory{};
    // Descriptors that become standard input, output and error; -1 keeps this
    // process's. They stay open here: close them once the child has started.
    int input = -1;
    int output = -1;
    int error = -1;
    // The child sees only its standard descriptors, as when started from a shell.
    bool closeOthers = false;
    // An open-file limit for the child, when not 0.
    std::uint64_t fileLimit = 0;
    // Look the program up on PATH when its name holds no '/'.
    bool searchPath = false;
};

struct ChildEnd
{
    // The exit status as the shell shows it (0-255), or 128 + the signal number.
    int status = -1;
    std::chrono::duration<double> elapsed{};
    // The child's peak resident memory.
    long peakKb = 0;
};

class ChildProcess
{
public:
    ChildProcess() = default;
    // A child still running is killed and waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // `command` is the program, then its arguments. False when no process
    // could be made; a program that cannot be run ends with status 127.
    bool start(const std::vector<std::string>& command, const ChildOptions& options = {});
    bool running() const { return pid > 0; }
    pid_t id() const { return pid; }
    // Waits for the end.
    ChildEnd wait();
    // The end if the child has ended, without waiting.
    std::optional<ChildEnd> poll();
    void signal(int number) const;
    // Gives the running child over to the caller, who waits for it.
    pid_t detach()
    {
        const pid_t running = pid;
        pid = -1;
        return running;
    }

private:
    std::optional<ChildEnd> reap(bool block);

    pid_t pid = -1;
    std::chrono::steady_clock::time_point started{};
};

// A file opened for a child's output, created or emptied; -1 when it cannot be.
int openOutputFile(const std::filesystem::path& path);

} // namespace hostsupport
