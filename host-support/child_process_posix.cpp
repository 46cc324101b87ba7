/*
 * Runs a program by fork and exec and collects its end with wait4. start notes the time and forks;
 * wait and poll both go through reap, which collects the child and then forgets its pid. A pid of
 * -1 means no child, and signalling or waiting then does nothing.
 */
#include "host-support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostsupport
{

ChildProcess::~ChildProcess()
{
    if (running())
    {
        signal(SIGKILL);
        wait();
    }
}

bool ChildProcess::start(const std::vector<std::string>& command, const ChildOptions& options)
{
    // Built before the fork: the child only calls what is safe there.
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& argument : command)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::string directory = options.directory.string();
    // Taken before the fork, so the elapsed time includes it.
    started = std::chrono::steady_clock::now();
    pid = ::fork();
    if (pid == 0)
    {
        // Comes before the exec, so a relative program path counts from the new directory.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
        {
            ::_exit(127);
        }
        const int standard[3] = {options.input, options.output, options.error};
        for (int fd = 0; fd < 3; ++fd)
        {
            if (standard[fd] >= 0 && ::dup2(standard[fd], fd) != fd)
            {
                ::_exit(127);
            }
        }
        if (options.closeOthers)
        {
            ::close_range(3, ~0u, 0);
        }
        if (options.fileLimit != 0)
        {
            const rlimit limit{options.fileLimit, options.fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        // exec returns only on failure; _exit then skips the exit handlers and stdio buffers
        // copied from the parent.
        options.searchPath ? ::execvp(argv[0], argv.data()) : ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid > 0;
}

std::optional<ChildEnd> ChildProcess::reap(bool block)
{
    if (!running())
    {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    // Without blocking, a child still running gives 0 instead of its pid, and stays tracked.
    if (::wait4(pid, &status, block ? 0 : WNOHANG, &usage) != pid)
    {
        return std::nullopt;
    }
    // The system may reuse a collected pid, so it is forgotten at once.
    pid = -1;
    ChildEnd end;
    end.elapsed = std::chrono::steady_clock::now() - started;
    // An exit with 3 gives 3; an end by SIGKILL, number 9, gives 137.
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    end.peakKb = usage.ru_maxrss;
    return end;
}

ChildEnd ChildProcess::wait()
{
    return reap(true).value_or(ChildEnd{});
}

std::optional<ChildEnd> ChildProcess::poll()
{
    return reap(false);
}

void ChildProcess::signal(int number) const
{
    // With a pid of -1, kill would signal every process that this one may signal.
    if (running())
    {
        ::kill(pid, number);
    }
}

int openOutputFile(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

} // namespace hostsupport
