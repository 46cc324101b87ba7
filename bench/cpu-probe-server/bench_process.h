// What the two relay benchmarks (this folder's and cpu-probe-server-wine's)
// share: loopback in a fresh namespace, programs started with their output
// in a file, and tests per second from the rounds' times. POSIX only.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
