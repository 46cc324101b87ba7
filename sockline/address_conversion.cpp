/*
 * Converts between the system's socket addresses and the library's own types, in both directions
 * of use: names are resolved into addresses to connect to, and the addresses of existing sockets
 * become numeric text or a port. The functions share no state and report failure through their
 * return value.
 */
#include "sockline/address_conversion.h"

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstring>

namespace sockline::platform
{

namespace
{

// Every entry of a getaddrinfo list that fits an Address, in the list's order.
void appendAddresses(const addrinfo* list, std::vector<Address>& out)
{
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next)
    {
        Address address;
        // An entry too long for the fixed buffer would overrun it in the copy below. It is dropped
        // silently, so `resolve` can succeed and add nothing.
        if (entry->ai_addrlen > address.bytes.size())
        {
            continue;
        }
        address.family = entry->ai_family;
        address.type = entry->ai_socktype;
        address.protocol = entry->ai_protocol;
        address.length = static_cast<unsigned>(entry->ai_addrlen);
        std::memcpy(address.bytes.data(), entry->ai_addr, entry->ai_addrlen);
        out.push_back(address);
    }
}

} // namespace

bool resolve(const std::string& host, const std::string& service, std::vector<Address>& out)
{
    addrinfo hints{};
    // Either IP family is accepted. Fixing the socket type and protocol keeps the resolver from
    // repeating an address for each type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0)
    {
        return false;
    }
    // The entries point into the resolver's memory, so they must be copied before the list is
    // freed. Earlier contents of `out` are kept.
    appendAddresses(list, out);
    freeaddrinfo(list);
    return true;
}

bool toPeerAddress(const sockaddr_storage& peer, PeerAddress& out)
{
    out = {};
    if (peer.ss_family == AF_INET)
    {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        std::memcpy(out.bytes.data(), &v4.sin_addr, 4);
    }
    else if (peer.ss_family == AF_INET6)
    {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        // An IPv4 peer on an IPv6 socket arrives as 12 prefix bytes and 4 address bytes. Taking
        // the last four gives it the same form as a plain IPv4 peer.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
        {
            std::memcpy(out.bytes.data(), v6.sin6_addr.s6_addr + 12, 4);
        }
        else
        {
            out.ipv6 = true;
            std::memcpy(out.bytes.data(), v6.sin6_addr.s6_addr, 16);
        }
    }
    else
    {
        return false;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(out.ipv6 ? AF_INET6 : AF_INET, out.bytes.data(), text, sizeof text) == nullptr)
    {
        return false;
    }
    out.text = text;
    return true;
}

std::uint16_t portOf(const sockaddr_storage& local)
{
    if (local.ss_family == AF_INET)
    {
        // Ports are stored in network byte order: without the swap, port 80 would read as 20480 on
        // a little-endian host.
        return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    }
    if (local.ss_family == AF_INET6)
    {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
    }
    return 0;
}

} // namespace sockline::platform
