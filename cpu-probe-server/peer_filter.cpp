/*
 * Tells whether a peer's address lies in one of a few fixed ranges. isLocalPeer picks the prefix
 * table of the address family and tries its entries in turn through matches; an address that fits
 * none gives false.
 */
#include "cpu-probe-server/peer_filter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace
{

struct Prefix
{
    std::array<std::uint8_t, 16> bytes;
    unsigned bits;
};

// clang-format off
constexpr std::array<Prefix, 5> ipv4Prefixes{{
    {{127},        8},  // loopback
    {{10},         8},  // private
    {{172, 16},   12},  // private
    {{192, 168},  16},  // private
    {{169, 254},  16},  // link-local
}};

constexpr std::array<Prefix, 3> ipv6Prefixes{{
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128}, // ::1
    {{0xfc},      7},   // unique local
    {{0xfe, 0x80}, 10}, // link-local
}};
// clang-format on

bool matches(const std::array<std::uint8_t, 16>& address, const Prefix& prefix)
{
    for (unsigned bit = 0; bit < prefix.bits; ++bit)
    {
        const std::size_t index = bit / 8;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
        if ((address[index] & mask) != (prefix.bytes[index] & mask))
        {
            return false;
        }
    }
    return true;
}

} // namespace

bool isLocalPeer(const sockline::platform::PeerAddress& peer)
{
    for (const Prefix& prefix :
         peer.ipv6 ? std::span<const Prefix>(ipv6Prefixes) : std::span<const Prefix>(ipv4Prefixes))
    {
        if (matches(peer.bytes, prefix))
        {
            return true;
        }
    }
    return false;
}
