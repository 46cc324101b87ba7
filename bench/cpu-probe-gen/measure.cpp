// Runs one command in a given working directory and prints its wall time in
// microseconds and its peak resident memory in kilobytes: "<us> <kb>".
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Forks a child that enters the directory and becomes the command, then times from just before the
// fork until that child is reaped, so process start-up counts. The command inherits standard
// output, so whatever it prints there comes besides the result line.
int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s DIRECTORY COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
    {
        std::perror("fork");
        return 2;
    }
    if (child == 0)
    {
        if (chdir(argv[1]) != 0)
        {
            std::perror(argv[1]);
            _exit(127);
        }
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        // A failed exec must end the child here, without flushing stdio buffers copied from the
        // parent; 127 then reaches the parent as a failure.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and fills in its resource usage.
    if (wait4(child, &status, 0, &usage) != child)
    {
        std::perror("wait4");
        return 2;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[2], status);
        return 1;
    }
    std::printf("%lld %ld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()),
                usage.ru_maxrss);
    return 0;
}
