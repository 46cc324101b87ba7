// Runs one command in a given working directory and prints its wall time in
// microseconds and its peak resident memory in kilobytes: "<us> <kb>".
#include "host-support/child_process.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s DIRECTORY COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    hostsupport::ChildProcess child;
    if (!child.start(std::vector<std::string>(argv + 2, argv + argc), {.directory = argv[1], .searchPath = true}))
    {
        std::perror("fork");
        return 2;
    }
    const hostsupport::ChildEnd end = child.wait();
    if (end.status != 0)
    {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[2], end.status);
        return 1;
    }
    std::printf("%lld %ld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(end.elapsed).count()),
                end.peakKb);
    return 0;
}
