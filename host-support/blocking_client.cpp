// What the client does the same way on every host, over the host's primitives.
#include "host-support/blocking_client.h"

namespace hostsupport
{

BlockingClient::~BlockingClient()
{
    close();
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
