// The TCP port of the relay when nobody names another: the one constant of
// the C++ code (the server, the stand-in, the tests, the fuzz platform and
// the benchmarks). The copies that cannot include it, in the PowerPC
// client's C (ppc-client/main.c) and the ping-pong client
// (bench/ppc-test-client/ping_pong_client.c), each stand on the line after a
// note that names cpu-probe-server/tests/relay_port_test.cpp, which checks
// them against this one. scripts/setup.sh has no copy: its servers take a
// free port.
#pragma once

#include <cstdint>

// As text, for the help texts and the resolver.
#define RELAY_DEFAULT_PORT "8008"

namespace relayport
{

constexpr std::uint16_t parse(const char* text)
{
    std::uint32_t value = 0;
    for (; *text != '\0'; ++text)
    {
        value = value * 10 + static_cast<std::uint32_t>(*text - '0');
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace relayport

inline constexpr std::uint16_t defaultRelayPort = relayport::parse(RELAY_DEFAULT_PORT);
