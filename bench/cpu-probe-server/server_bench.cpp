// A whole run of every generated test through the server binary and the
// stand-in console, against a plain blocking ping-pong of as many 80-byte
// messages between two processes over loopback, interleaved round by round.
//   cpu-probe-server-bench WORK_DIRECTORY SERVER STAND_IN [ROUNDS]
// WORK_DIRECTORY holds tests/cpu/input. The relay port must be free: the script
// runs this in a network namespace of its own where it can.
#include "bench/bench_process.h"
#include "host-support/blocking_client.h"
#include "host-support/listener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace benchprocess;
using Clock = std::chrono::steady_clock;
constexpr std::size_t messageSize = 80;

// Seconds for `count` round trips: this process sends, a child answers.
double pingPong(std::size_t count, bool noDelay)
{
    hostsupport::Listener listener;
    if (!listener.open("127.0.0.1", 0))
    {
        std::perror("ping-pong listener");
        std::exit(1);
    }
    const pid_t child = ::fork();
    if (child == 0)
    {
        hostsupport::BlockingClient client;
        if (!client.connectTo("127.0.0.1", listener.port()))
        {
            ::_exit(1);
        }
        char message[messageSize];
        while (client.receiveAll(message, sizeof message) && client.sendAll(message, sizeof message))
        {
        }
        ::_exit(0);
    }
    hostsupport::BlockingClient server;
    server.adopt(listener.accept());
    listener.close();
    if (noDelay)
    {
        server.setNoDelay();
    }
    char message[messageSize] = {0, 80, 0, 10};
    const auto start = Clock::now();
    for (std::size_t index = 0; index < count; ++index)
    {
        if (!server.sendAll(message, sizeof message) || !server.receiveAll(message, sizeof message))
        {
            std::fprintf(stderr, "ping-pong: the connection broke\n");
            std::exit(1);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    server.close();
    ::waitpid(child, nullptr, 0);
    return seconds;
}

struct ServerRun
{
    double seconds = 0;
    long peakKb = 0;
};

long peakMemoryKb(pid_t pid)
{
    std::ifstream stream("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(stream, line))
    {
        if (line.rfind("VmHWM:", 0) == 0)
        {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// Seconds from the stand-in's start to its end, with the server's peak memory.
ServerRun serverRun(const fs::path& work, const std::string& server, const std::string& standIn)
{
    const pid_t serverPid = startListening(work, {server}, std::chrono::seconds(30));
    ServerRun run;
    const auto start = Clock::now();
    const pid_t client = spawn(work, {standIn}, work / "stand-in.log");
    int status = 0;
    ::waitpid(client, &status, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKb = peakMemoryKb(serverPid);
    finish(serverPid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "the stand-in console failed:\n%s", readFile(work / "stand-in.log").c_str());
        std::exit(1);
    }
    return run;
}

// The relay may cost at most a tenth against the blocking floor.
constexpr double aim = 0.90;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s WORK_DIRECTORY SERVER STAND_IN [ROUNDS]\n", argv[0]);
        return 2;
    }
    const fs::path work = argv[1];
    const std::string server = argv[2];
    const std::string standIn = argv[3];
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    bringLoopbackUp();

    const auto [files, tests] = countTests(work / "tests/cpu/input");

    std::vector<double> serverSeconds;
    std::vector<double> plainSeconds;
    std::vector<double> noDelaySeconds;
    long peakKb = 0;
    for (int round = 0; round < rounds; ++round)
    {
        plainSeconds.push_back(pingPong(tests, false));
        ServerRun run = serverRun(work, server, standIn);
        serverSeconds.push_back(run.seconds);
        peakKb = std::max(peakKb, run.peakKb);
        noDelaySeconds.push_back(pingPong(tests, true));
    }
    const Spread served = rates(serverSeconds, tests);
    const Spread plain = rates(plainSeconds, tests);
    const Spread noDelay = rates(noDelaySeconds, tests);
    std::printf("cpu-probe-server: %zu tests in %zu files, %d rounds interleaved (best / median / worst)\n", tests,
                files, rounds);
    std::printf("  server + stand-in console   %8.0f %8.0f %8.0f tests/s\n", served.best, served.median, served.worst);
    std::printf("  blocking ping-pong          %8.0f %8.0f %8.0f round trips/s (baseline)\n", plain.best, plain.median,
                plain.worst);
    std::printf("  same with TCP_NODELAY       %8.0f %8.0f %8.0f round trips/s\n", noDelay.best, noDelay.median,
                noDelay.worst);
    const double medianRatio = served.median / plain.median;
    const bool met = medianRatio >= aim;
    std::printf("  ratio                       %8.2f (best), %.2f (median); aim: median at least %.2f%s\n",
                served.best / plain.best, medianRatio, aim, met ? "" : ": missed");
    std::printf("  server peak memory          %8.1f MB\n", static_cast<double>(peakKb) / 1024);
    // A missed aim fails the run, so that a slower server never reads as a pass.
    return met ? 0 : 1;
}
