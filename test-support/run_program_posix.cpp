/*
 * Starts a child with its standard streams on pipes, then feeds its input and collects its output
 * in one poll loop, so that neither side can block the other on a full pipe. The loop ends when
 * both output pipes reach end of file, and only then is the child reaped and its status
 * translated. A descriptor of -1 means closed throughout, and poll skips such entries.
 */
#include "test-support/run_program.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
namespace
{

// Resets each descriptor to -1, so pairs that were never opened or are already half closed can be
// passed too.
void closeBoth(int (&fds)[2])
{
    for (int& fd : fds)
    {
        if (fd >= 0)
        {
            close(fd);
            fd = -1;
        }
    }
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void startChild(const std::vector<std::string>& argv, const RunOptions& options, int inRead, int outWrite,
                             int errWrite)
{
    // The directory changes first, so a relative program path or output file is resolved inside
    // it.
    if (options.workingDirectory && chdir(options.workingDirectory->c_str()) != 0)
    {
        _exit(127);
    }
    // The copy made by dup2 does not inherit close-on-exec, so it survives execv while the
    // original pipe ends do not.
    dup2(inRead, STDIN_FILENO);
    if (options.closeOutput)
    {
        close(STDOUT_FILENO);
    }
    else if (options.outputFile)
    {
        const int fd = open(options.outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
        {
            _exit(127);
        }
        dup2(fd, STDOUT_FILENO);
    }
    else
    {
        dup2(outWrite, STDOUT_FILENO);
    }
    // Merged errors go to the output pipe itself, even when standard output was closed or sent to
    // a file.
    dup2(options.mergeErrors ? outWrite : errWrite, STDERR_FILENO);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
    {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // Close every inherited descriptor above the standard three, so that the
    // child cannot keep one of the test's pipes or sockets open.
    for (int fd = 3; fd < 1024; ++fd)
    {
        close(fd);
    }
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves without flushing stdio buffers copied from the
    // parent, which would otherwise be written twice.
    _exit(127);
}

} // namespace

bool canLimitAddressSpace()
{
    return access("/usr/bin/prlimit", X_OK) == 0;
}

ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    ProgramRun run;
    if (argv.empty())
    {
        return run;
    }
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    {
        closeBoth(in);
        closeBoth(out);
        closeBoth(err);
        return run;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        startChild(argv, options, in[0], out[1], err[1]);
    }
    // The parent must drop its copies of the child's ends; while it held a write end, the reads
    // below would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in[0] = out[1] = err[1] = -1;
    if (child < 0)
    {
        closeBoth(in);
        closeBoth(out);
        closeBoth(err);
        return run;
    }

    // A child that stops reading its input must not block the test, nor kill it.
    const auto oldPipeHandler = signal(SIGPIPE, SIG_IGN);
    // A blocking write of a large input could wait for a child that is itself waiting for its
    // output to be read.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (options.input.empty())
    {
        // With no input, closing the pipe lets the child read end of file at once.
        close(in[1]);
        in[1] = -1;
    }
    while (out[0] >= 0 || err[0] >= 0)
    {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i)
        {
            int& fd = i == 0 ? out[0] : err[0];
            std::string& text = i == 0 ? run.out : run.err;
            // A closed pipe may be reported as a hang-up without readable data, so that also has
            // to lead to a read, which then returns 0 and closes the descriptor.
            if (fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            {
                char buffer[65536];
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got > 0)
                {
                    text.append(buffer, static_cast<size_t>(got));
                }
                else if (got == 0 || errno != EINTR)
                {
                    close(fd);
                    fd = -1;
                }
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        {
            const ssize_t put = write(in[1], options.input.data() + written, options.input.size() - written);
            if (put > 0)
            {
                written += static_cast<size_t>(put);
            }
            // Closing after the last byte gives the child its end of file. An error, such as a
            // child that closed its input, ends the feeding but not the reading.
            if (put < 0 || written == options.input.size())
            {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0)
    {
        close(in[1]);
    }
    signal(SIGPIPE, oldPipeHandler);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status))
    {
        run.status = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        // A child killed by SIGKILL, signal 9, is reported as 137.
        run.status = 128 + WTERMSIG(status);
    }
    return run;
}

} // namespace testsupport
