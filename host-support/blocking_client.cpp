// What the client does the same way on every host, over the host's primitives.
#include "host-support/blocking_client.h"

// Winsock names these calls and types as the POSIX sockets do, and its
// SOCKET converts from the handle as a descriptor does.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace hostsupport
{

namespace
{

sockaddr_in ipv4(const char* address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

} // namespace

BlockingClient::~BlockingClient()
{
    close();
}

bool BlockingClient::connectTo(const char* address, std::uint16_t port, const char* source)
{
    if (!connected() && !open())
    {
        return false;
    }
    if (source != nullptr)
    {
        sockaddr_in from = ipv4(source, 0);
        if (::bind(handle, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        {
            close();
            return false;
        }
    }
    sockaddr_in target = ipv4(address, port);
    if (::connect(handle, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
    {
        close();
        return false;
    }
    return true;
}

void BlockingClient::startConnect(const char* address, std::uint16_t port)
{
    sockaddr_in target = ipv4(address, port);
    // A non-blocking connect is still in progress when it returns; its outcome
    // is what waitWritable reports.
    (void)::connect(handle, reinterpret_cast<sockaddr*>(&target), sizeof target);
}

void BlockingClient::adopt(Handle connectedHandle)
{
    close();
    handle = connectedHandle;
}

bool BlockingClient::receiveAll(void* data, std::size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0)
    {
        const long got = receiveSome(bytes, size);
        if (got <= 0)
        {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::size_t BlockingClient::receiveExactly(void* data, std::size_t size, std::chrono::milliseconds limit)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (connected() && got < size)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!waitReadable(left.count() > 0 ? left : std::chrono::milliseconds{0}))
        {
            break;
        }
        const long n = receiveSome(bytes + got, size - got);
        if (n <= 0)
        {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace hostsupport
