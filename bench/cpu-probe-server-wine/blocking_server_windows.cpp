// The least a Windows server can do for the stand-in console: the same
// messages as cpu-probe-server (its Version, COUNT tests, TestsFinished), one
// connection, plain blocking Winsock calls and no files. Under Wine this is
// the floor of any server's run.
//   blocking-server COUNT
// Listens on port 8008 and prints "Listening on 8008" once it does.
#include "cpu-probe-server/packet.h"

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
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8008);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0)
    {
        std::fprintf(stderr, "blocking-server: cannot listen (error %d)\n", WSAGetLastError());
        return 1;
    }
    std::printf("Listening on 8008\n");
    std::fflush(stdout);
    SOCKET peer = accept(listener, nullptr, nullptr);
    closesocket(listener);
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
