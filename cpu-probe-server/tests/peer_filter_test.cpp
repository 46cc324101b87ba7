// Which peer addresses may be served.
#include "cpu-probe-server/peer_filter.h"
#include "cpu-probe-server/tests/harness.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

// Checks isLocalPeer against a table of addresses on both sides of each range edge: peer() turns a
// row's text into a PeerAddress, and the single test compares the verdict with the row's flag.
struct Case
{
    const char* address;
    bool local;
};

sockline::platform::PeerAddress peer(const std::string& text)
{
    sockline::platform::PeerAddress result;
    result.ipv6 = text.find(':') != std::string::npos;
    server_test::parseNumericAddress(text, result);
    result.text = text;
    return result;
}

TEST(PeerFilter, LoopbackPrivateAndLinkLocalOnly)
{
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"10.0.0.1", true},
        {"10.255.255.255", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.15.255.255", false},
        {"172.32.0.0", false},
        {"192.168.0.1", true},
        {"192.168.255.255", true},
        {"192.167.255.255", false},
        {"192.169.0.0", false},
        {"169.254.1.1", true},
        {"169.253.0.1", false},
        {"8.8.8.8", false},
        {"0.0.0.0", false},
        {"11.0.0.1", false},
        {"126.255.255.255", false},
        {"128.0.0.1", false},
        {"255.255.255.255", false},
        {"::1", true},
        {"::", false},
        {"::2", false},
        {"fc00::1", true},
        {"fdff:ffff::1", true},
        {"fbff::1", false},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"2001:db8::1", false},
        {"ff02::1", false},
    };
    for (const Case& test : cases)
    {
        // EXPECT rather than ASSERT lets later rows run after a mismatch, and the streamed address
        // tells which row failed.
        EXPECT_EQ(isLocalPeer(peer(test.address)), test.local) << test.address;
    }
}

} // namespace
