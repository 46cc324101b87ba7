// What connections cost the Windows server under Wine, for this build's
// backend and a baseline side by side: its resident memory when it listens,
// with IDLE peers that took the Version and say nothing, after they close,
// with LARGE peers whose header claims a 65,535-byte message, after those
// close, and after as many again. The aim is the Linux server's: about
// 1.5 KB per connection whatever it sends, and what a closed connection
// held is there for the next: the second batch costs nothing more. (Wine's
// heap keeps the pages it has used, so memory does not fall when peers go.)
//   cpu-probe-server-wine-memory WORK WINE NEW_EXE OLD_EXE|- [IDLE] [LARGE]
// WORK holds tests/cpu/input; port 8008 must be free (the script runs this
// in a network namespace of its own). Exits 1 when an aim is missed.
#include "bench/bench_process.h"
#include "host-support/blocking_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace benchprocess;
using Peers = std::vector<std::unique_ptr<hostsupport::BlockingClient>>;

// Per connection beyond the listening server's own memory, in KB.
constexpr double perConnectionAimKb = 2.0;
// What a second batch of the same peers may add, in KB per connection.
constexpr double againAimKb = 0.2;

long residentKb(pid_t pid)
{
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// Memory settles once the server has served what came: the figure that stops
// moving for a while.
long settledKb(pid_t pid)
{
    long last = residentKb(pid);
    for (int quiet = 0, tries = 0; quiet < 5 && tries < 100; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long now = residentKb(pid);
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return last;
}

// Peers that each take the server's Version and then send `first` (perhaps
// nothing).
Peers connectPeers(int count, const std::vector<std::uint8_t>& first)
{
    Peers peers;
    peers.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index)
    {
        auto peer = std::make_unique<hostsupport::BlockingClient>();
        if (!peer->connectTo("127.0.0.1", 8008))
        {
            std::fprintf(stderr, "connection %d was refused\n", index);
            std::exit(1);
        }
        peers.push_back(std::move(peer));
    }
    for (const auto& peer : peers)
    {
        std::uint8_t version[8];
        if (peer->receiveExactly(version, sizeof version, std::chrono::seconds(20)) != sizeof version)
        {
            std::fprintf(stderr, "a connection was not served\n");
            std::exit(1);
        }
        if (!first.empty() && !peer->sendAll(first.data(), first.size()))
        {
            std::fprintf(stderr, "a connection did not take its header\n");
            std::exit(1);
        }
    }
    return peers;
}

struct Figures
{
    long listening = 0;
    long idle = 0;
    long idleClosed = 0;
    long large = 0;
    long largeClosed = 0;
    long again = 0;
};

Figures measure(const fs::path& work, const std::vector<std::string>& server, int idle, int large)
{
    Figures figures;
    const pid_t pid = startListening(work, server, std::chrono::seconds(60));
    figures.listening = settledKb(pid);
    {
        Peers peers = connectPeers(idle, {});
        figures.idle = settledKb(pid);
    }
    figures.idleClosed = settledKb(pid);
    {
        // An unknown command whose header claims the largest size there is.
        Peers peers = connectPeers(large, {0xff, 0xff, 0x00, 0x63});
        figures.large = settledKb(pid);
    }
    figures.largeClosed = settledKb(pid);
    {
        Peers peers = connectPeers(large, {0xff, 0xff, 0x00, 0x63});
    }
    figures.again = settledKb(pid);
    finish(pid);
    return figures;
}

double perPeer(long with, long without, int peers)
{
    return static_cast<double>(with - without) / peers;
}

void show(const char* what, long fresh, long old, bool withOld)
{
    if (withOld)
    {
        std::printf("  %-38s %9.1f MB %9.1f MB %7.2f\n", what, static_cast<double>(fresh) / 1024,
                    static_cast<double>(old) / 1024, static_cast<double>(old) / static_cast<double>(fresh));
    }
    else
    {
        std::printf("  %-38s %9.1f MB\n", what, static_cast<double>(fresh) / 1024);
    }
}

bool check(const char* what, double figure, double aim)
{
    const bool met = figure <= aim;
    std::printf("  %-38s %9.2f KB  aim: at most %.2f%s\n", what, figure, aim, met ? "" : "  MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf(stderr, "usage: %s WORK WINE NEW_EXE OLD_EXE|- [IDLE] [LARGE]\n", argv[0]);
        return 2;
    }
    const fs::path work = argv[1];
    const std::string wine = argv[2];
    const bool withOld = std::strcmp(argv[4], "-") != 0;
    const int idle = argc > 5 ? std::max(1, std::atoi(argv[5])) : 2000;
    const int large = argc > 6 ? std::max(1, std::atoi(argv[6])) : 5000;
    bringLoopbackUp();

    // Wine goes on setting up its prefix for a while after the first program
    // starts, which the first server's figures would carry: one run that is
    // not counted.
    finish(startListening(work, {wine, argv[3]}, std::chrono::seconds(60)));
    const Figures fresh = measure(work, {wine, argv[3]}, idle, large);
    const Figures old = withOld ? measure(work, {wine, argv[4]}, idle, large) : Figures{};
    std::printf("cpu-probe-server under Wine, resident memory%s\n", withOld ? ": this backend, baseline, ratio" : "");
    show("listening", fresh.listening, old.listening, withOld);
    show((std::to_string(idle) + " idle peers").c_str(), fresh.idle, old.idle, withOld);
    show("after they closed", fresh.idleClosed, old.idleClosed, withOld);
    show((std::to_string(large) + " peers claiming 65,535 bytes").c_str(), fresh.large, old.large, withOld);
    show("after they closed", fresh.largeClosed, old.largeClosed, withOld);
    show("after as many again", fresh.again, old.again, withOld);
    std::printf("per connection\n");
    bool met = check("an idle peer", perPeer(fresh.idle, fresh.listening, idle), perConnectionAimKb);
    met =
        check("a peer claiming 65,535 bytes", perPeer(fresh.large, fresh.idleClosed, large), perConnectionAimKb) && met;
    met = check("added by the second batch", perPeer(fresh.again, fresh.largeClosed, large), againAimKb) && met;
    return met ? 0 : 1;
}
