// The least a Windows server can do per test: blocking Winsock calls that
// take one 80-byte message and send it back, one connection, until the peer
// closes. Under Wine this is the floor of any server's round trip.
//   blocking-echo PORT
// Prints "Listening on PORT" once the port is open.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int messageSize = 80;

bool receiveAll(SOCKET peer, char* data, int size)
{
    for (int done = 0; done < size;)
    {
        int got = recv(peer, data + done, size - done, 0);
        if (got <= 0)
        {
            return false;
        }
        done += got;
    }
    return true;
}

bool sendAll(SOCKET peer, const char* data, int size)
{
    for (int done = 0; done < size;)
    {
        int sent = send(peer, data + done, size - done, 0);
        if (sent <= 0)
        {
            return false;
        }
        done += sent;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: blocking-echo PORT\n");
        return 2;
    }
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    {
        return 1;
    }
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0)
    {
        std::fprintf(stderr, "blocking-echo: cannot listen (error %d)\n", WSAGetLastError());
        return 1;
    }
    std::printf("Listening on %s\n", argv[1]);
    std::fflush(stdout);
    SOCKET peer = accept(listener, nullptr, nullptr);
    closesocket(listener);
    if (peer == INVALID_SOCKET)
    {
        return 1;
    }
    char message[messageSize];
    while (receiveAll(peer, message, messageSize) && sendAll(peer, message, messageSize))
    {
    }
    closesocket(peer);
    return 0;
}
