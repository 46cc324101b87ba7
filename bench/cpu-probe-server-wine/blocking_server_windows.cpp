// The least a Windows server can do for the stand-in console: the same
// messages as cpu-probe-server (its Version, COUNT tests, TestsFinished), one
// connection, plain blocking Winsock calls and no files. Under Wine this is
// the floor of any server's run.
//   blocking-server COUNT
// Listens on the relay port and prints "Listening on PORT" once it does.
#include "cpu-probe-server/packet.h"
#include "cpu-probe-server/relay_port.h"
#include "host-support/listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>

using namespace cpuprobe;

namespace
{

bool receiveAll(SOCKET peer, std::uint8_t* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;)
    {
        int got = recv(peer, reinterpret_cast<char*>(data + done), static_cast<int>(size - done), 0);
        if (got <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool sendAll(SOCKET peer, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;)
    {
        int sent = send(peer, reinterpret_cast<const char*>(data + done), static_cast<int>(size - done), 0);
        if (sent <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: blocking-server COUNT\n");
        return 2;
    }
    const long count = std::atol(argv[1]);
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    {
        return 1;
    }
    hostsupport::Listener listener;
    if (!listener.open("127.0.0.1", defaultRelayPort))
    {
        std::fprintf(stderr, "blocking-server: cannot listen (error %d)\n", WSAGetLastError());
        return 1;
    }
    std::printf("Listening on %u\n", static_cast<unsigned>(defaultRelayPort));
    std::fflush(stdout);
    const auto peer = static_cast<SOCKET>(listener.accept());
    listener.close();
    if (peer == INVALID_SOCKET)
    {
        return 1;
    }
    const VersionBytes version = encodeVersion({.version = serverVersion});
    const ExecuteTestBytes test = encodeExecuteTest({});
    const TestsFinishedBytes finished = encodeTestsFinished();
    std::uint8_t answer[executeTestPacketSize];
    bool ok = sendAll(peer, version.data(), version.size()) && receiveAll(peer, answer, versionPacketSize);
    for (long index = 0; ok && index < count; ++index)
    {
        ok = sendAll(peer, test.data(), test.size()) && receiveAll(peer, answer, sizeof answer);
    }
    ok = ok && sendAll(peer, finished.data(), finished.size());
    // The stand-in closes once it has read TestsFinished.
    while (ok && recv(peer, reinterpret_cast<char*>(answer), sizeof answer, 0) > 0)
    {
    }
    closesocket(peer);
    return ok ? 0 : 1;
}
