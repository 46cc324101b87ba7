// Full runs of the generated tests through the Linux server, through the
// Windows server under Wine (this build's backend and, when given, an older
// one), and as many tests through a blocking Winsock server of the same
// messages under Wine, which is the floor of any server there; each
// Windows server also with idle connections open. All with the same Linux
// stand-in console, interleaved round by round.
//   cpu-probe-server-wine-bench WORK STAND_IN LINUX_SERVER WINE FLOOR_EXE NEW_EXE OLD_EXE|- [ROUNDS]
// WORK holds tests/cpu/input. The relay port must be free: the script
// runs this in a network namespace of its own where it can. Exits 1 when an
// aim is missed.
#include "bench/bench_process.h"
#include "cpu-probe-server/relay_port.h"
#include "host-support/blocking_client.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <net/if.h>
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
// The server closes a peer that stays silent for 10 s; the script keeps a
// run of the slowest server well inside that.
constexpr int idleConnections = 200;
constexpr double floorAim = 0.80;
constexpr double idleAim = 1.00;

// Connections that only take the server's Version and then say nothing;
// each is served (its Version came) before the timing starts.
std::vector<std::unique_ptr<hostsupport::BlockingClient>> idlePeers(int count)
{
    std::vector<std::unique_ptr<hostsupport::BlockingClient>> peers;
    peers.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index)
    {
        auto peer = std::make_unique<hostsupport::BlockingClient>();
        if (!peer->connectTo("127.0.0.1", defaultRelayPort))
        {
            std::fprintf(stderr, "idle connection %d was refused\n", index);
            std::exit(1);
        }
        peers.push_back(std::move(peer));
    }
    for (const auto& peer : peers)
    {
        if (!peer->waitReadable(std::chrono::seconds(10)))
        {
            std::fprintf(stderr, "an idle connection was not served\n");
            std::exit(1);
        }
    }
    return peers;
}

// Seconds from the stand-in's start to its end.
double serverRun(const fs::path& work, const std::vector<std::string>& server, const std::string& standIn, int idle)
{
    const pid_t serverPid = startListening(work, server, std::chrono::seconds(60));
    auto peers = idlePeers(idle);
    const auto start = Clock::now();
    const pid_t client = spawn(work, {standIn}, work / "stand-in.log");
    int status = 0;
    ::waitpid(client, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    peers.clear();
    finish(serverPid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "the stand-in console failed against %s:\n%s", server.back().c_str(),
                     readFile(work / "stand-in.log").c_str());
        std::exit(1);
    }
    return seconds;
}

struct Contender
{
    const char* name;
    std::vector<double> seconds;
    Spread rate;
};

bool check(const char* what, double ratio, double aim)
{
    const bool met = ratio >= aim;
    std::printf("  %-40s %6.2f  aim: at least %.2f%s\n", what, ratio, aim, met ? "" : "  MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 8)
    {
        std::fprintf(stderr, "usage: %s WORK STAND_IN LINUX_SERVER WINE FLOOR_EXE NEW_EXE OLD_EXE|- [ROUNDS]\n",
                     argv[0]);
        return 2;
    }
    const fs::path work = argv[1];
    const std::string standIn = argv[2];
    const std::string linuxServer = argv[3];
    const std::string wine = argv[4];
    const std::vector<std::string> newServer = {wine, argv[6]};
    const bool withOld = std::strcmp(argv[7], "-") != 0;
    const std::vector<std::string> oldServer = {wine, argv[7]};
    const int rounds = argc > 8 ? std::max(1, std::atoi(argv[8])) : 3;
    bringLoopbackUp();

    const auto [files, tests] = countTests(work / "tests/cpu/input");
    const std::vector<std::string> floorServer = {wine, argv[5], std::to_string(tests)};

    Contender onLinux{"Linux server", {}, {}};
    Contender blockingFloor{"Wine floor: blocking Winsock server", {}, {}};
    Contender fresh{"Wine server, this backend", {}, {}};
    Contender old{"Wine server, old backend", {}, {}};
    Contender freshIdle{"same, 200 idle connections", {}, {}};
    Contender oldIdle{"old backend, 200 idle connections", {}, {}};
    // Wine finishes setting up its prefix in the background for a while after
    // the first program starts: one round of each that is not counted.
    serverRun(work, floorServer, standIn, 0);
    serverRun(work, newServer, standIn, 0);
    for (int round = 0; round < rounds; ++round)
    {
        onLinux.seconds.push_back(serverRun(work, {linuxServer}, standIn, 0));
        blockingFloor.seconds.push_back(serverRun(work, floorServer, standIn, 0));
        fresh.seconds.push_back(serverRun(work, newServer, standIn, 0));
        freshIdle.seconds.push_back(serverRun(work, newServer, standIn, idleConnections));
        if (withOld)
        {
            old.seconds.push_back(serverRun(work, oldServer, standIn, 0));
            oldIdle.seconds.push_back(serverRun(work, oldServer, standIn, idleConnections));
        }
    }
    std::printf("cpu-probe-server under Wine: %zu tests in %zu files, %d rounds interleaved (best / median / worst)\n",
                tests, files, rounds);
    for (Contender* contender : {&onLinux, &blockingFloor, &fresh, &old, &freshIdle, &oldIdle})
    {
        if (contender->seconds.empty())
        {
            continue;
        }
        contender->rate = rates(contender->seconds, tests);
        std::printf("  %-40s %8.0f %8.0f %8.0f tests/s\n", contender->name, contender->rate.best,
                    contender->rate.median, contender->rate.worst);
    }
    std::printf("ratios of medians\n");
    std::printf("  %-40s %6.2f\n", "Wine floor / Linux server", blockingFloor.rate.median / onLinux.rate.median);
    bool met = check("Wine server / Wine floor", fresh.rate.median / blockingFloor.rate.median, floorAim);
    if (withOld)
    {
        std::printf("  %-40s %6.2f\n", "old backend / Wine floor", old.rate.median / blockingFloor.rate.median);
        std::printf("  %-40s %6.2f\n", "this backend / old backend", fresh.rate.median / old.rate.median);
        met = check("with 200 idle: this backend / old", freshIdle.rate.median / oldIdle.rate.median, idleAim) && met;
    }
    else
    {
        std::printf("  200 idle connections: no old backend given, not compared\n");
    }
    return met ? 0 : 1;
}
