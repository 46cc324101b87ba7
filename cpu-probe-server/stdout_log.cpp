#include "cpu-probe-server/stdout_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

void ignoreBrokenPipes()
{
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void printLine(std::string_view line)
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

std::string systemErrorText(int error)
{
    if (error == 0)
    {
        return "cannot resolve the address";
    }
#ifdef _WIN32
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string line = text != nullptr ? text : "";
    LocalFree(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '.'))
    {
        line.pop_back();
    }
    return line.empty() ? "error " + std::to_string(error) : line;
#else
    const char* text = std::strerror(error);
    return text != nullptr ? text : "error " + std::to_string(error);
#endif
}
