// A whole run of every generated test through cpu-probe-server and the
// PowerPC test client under QEMU's 750CL model, against two floors with a
// PowerPC client under the same QEMU that only sends each message back: the
// same server and that client (what any client costs with this server: the
// aim is on the real client against it), and as many 80-byte round trips
// between this process and that client (what the whole relay costs against a
// blocking peer, printed beside it). Interleaved round by round, each timed
// from the client's start to its end.
//   ppc-test-client-bench WORK SERVER CLIENT PING_PONG_CLIENT QEMU [ROUNDS]
// WORK holds tests/cpu/input. The relay port must be free: the script runs this in
// a network namespace of its own where it can. Exits 1 when the aim is missed.
#include "bench/bench_process.h"
#include "cpu-probe-server/relay_port.h"
#include "host-support/blocking_client.h"
#include "host-support/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace benchprocess;
using Clock = std::chrono::steady_clock;
constexpr std::size_t messageSize = 80;
// The real client, with every guard around the word, may cost at most a
// twentieth against the floor.
constexpr double aim = 0.95;

std::vector<std::string> underQemu(const std::string& qemu, const std::string& program)
{
    return {qemu, "-cpu", "750cl", program, "127.0.0.1", RELAY_DEFAULT_PORT};
}

bool exitedCleanly(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds for `count` round trips with the ping-pong client under QEMU.
double floorRun(const fs::path& work, const std::string& qemu, const std::string& pingPong, std::size_t count)
{
    hostsupport::Listener listener;
    if (!listener.open("127.0.0.1", defaultRelayPort, 1, true))
    {
        std::perror("ping-pong listener");
        std::exit(1);
    }
    const auto start = Clock::now();
    const pid_t client = spawn(work, underQemu(qemu, pingPong), work / "ping-pong.log");
    hostsupport::BlockingClient peer;
    peer.adopt(listener.accept());
    listener.close();
    char message[messageSize] = {0, 80, 0, 10};
    for (std::size_t index = 0; index < count; ++index)
    {
        if (!peer.sendAll(message, sizeof message) || !peer.receiveAll(message, sizeof message))
        {
            std::fprintf(stderr, "ping-pong: the connection broke:\n%s", readFile(work / "ping-pong.log").c_str());
            std::exit(1);
        }
    }
    peer.close();
    int status = 0;
    ::waitpid(client, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!exitedCleanly(status))
    {
        std::fprintf(stderr, "the ping-pong client failed:\n%s", readFile(work / "ping-pong.log").c_str());
        std::exit(1);
    }
    return seconds;
}

// Seconds from the real client's start to its end, every test served.
double relayRun(const fs::path& work, const std::string& server, const std::string& qemu, const std::string& client)
{
    const pid_t serverPid = startListening(work, {server}, std::chrono::seconds(30));
    const auto start = Clock::now();
    const pid_t clientPid = spawn(work, underQemu(qemu, client), work / "client.log");
    int status = 0;
    ::waitpid(clientPid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    finish(serverPid);
    if (!exitedCleanly(status))
    {
        std::fprintf(stderr, "the PowerPC client failed:\n%s", readFile(work / "client.log").c_str());
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf(stderr, "usage: %s WORK SERVER CLIENT PING_PONG_CLIENT QEMU [ROUNDS]\n", argv[0]);
        return 2;
    }
    const fs::path work = argv[1];
    const std::string server = argv[2];
    const std::string client = argv[3];
    const std::string pingPong = argv[4];
    const std::string qemu = argv[5];
    const int rounds = argc > 6 ? std::max(1, std::atoi(argv[6])) : 7;
    bringLoopbackUp();

    const auto [files, tests] = countTests(work / "tests/cpu/input");

    std::vector<double> relaySeconds;
    std::vector<double> serverFloorSeconds;
    std::vector<double> floorSeconds;
    for (int round = 0; round < rounds; ++round)
    {
        floorSeconds.push_back(floorRun(work, qemu, pingPong, tests));
        serverFloorSeconds.push_back(relayRun(work, server, qemu, pingPong));
        relaySeconds.push_back(relayRun(work, server, qemu, client));
    }
    const Spread relay = rates(relaySeconds, tests);
    const Spread serverFloor = rates(serverFloorSeconds, tests);
    const Spread baseline = rates(floorSeconds, tests);
    const double medianRatio = relay.median / serverFloor.median;
    const bool met = medianRatio >= aim;
    std::printf("ppc-test-client under QEMU: %zu tests in %zu files, %d rounds interleaved (best / median / worst)\n",
                tests, files, rounds);
    std::printf("  server + PowerPC client     %8.0f %8.0f %8.0f tests/s\n", relay.best, relay.median, relay.worst);
    std::printf("  server + ping-pong client   %8.0f %8.0f %8.0f tests/s (baseline)\n", serverFloor.best,
                serverFloor.median, serverFloor.worst);
    std::printf("  blocking peer + ping-pong   %8.0f %8.0f %8.0f round trips/s\n", baseline.best, baseline.median,
                baseline.worst);
    std::printf("  client ratio                %8.2f (best), %.2f (median); aim: median at least %.2f%s\n",
                relay.best / serverFloor.best, medianRatio, aim, met ? "" : ": missed");
    std::printf("  relay ratio                 %8.2f (best), %.2f (median) against the blocking peer\n",
                relay.best / baseline.best, relay.median / baseline.median);
    // A missed aim fails the run, so that a slower client never reads as a pass.
    return met ? 0 : 1;
}
