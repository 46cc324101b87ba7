#include "cpu-probe-server/stdout_log.h"

#include "cpu-probe-server/write_queue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <csignal>
#endif

void ignoreBrokenPipes()
{
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

namespace
{

void writeLine(std::string_view line)
{
    static bool failureReported = false;
    errno = 0;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
    {
        return;
    }
    const int error = errno;
    // Cleared, so that a log that can be written again is.
    std::clearerr(stdout);
    if (!failureReported)
    {
        failureReported = true;
        std::fprintf(stderr, "Cannot write to standard output: %s\n",
                     error != 0 ? std::strerror(error) : "write failed");
        std::fflush(stderr);
    }
}

} // namespace

// Behind any result file still being written, so that the lines keep the
// order of the events they tell of.
void printLine(std::string_view line)
{
    writequeue::inOrder([text = std::string(line)] { writeLine(text); });
}
