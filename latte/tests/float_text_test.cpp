// The six-decimal text of a single against fmt's, and whether it reads back.
#include "latte/float_text.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace
{

TEST(SixDecimals, EdgesOfTheRange)
{
    struct Case
    {
        uint32_t bits;
        const char* text;
        bool exact;
    };
    const Case cases[] = {
        {0x00000000, "0.000000", true},
        {0x80000000, "-0.000000", true},
        {0x3F800000, "1.000000", true},
        {0xC0490FDB, "-3.141593", false},                                     // pi: six decimals are not enough
        {0x3DCCCCCD, "0.100000", true},                                       // 0.1 reads back from its six decimals
        {0x3C000000, "0.007812", false},                                      // 1/128: a tie, kept even
        {0x3CC00000, "0.023438", false},                                      // 3/128: a tie, rounded up to even
        {0x35000000, "0.000000", false},                                      // 2^-21, below half a millionth
        {0x34FFFFFF, "0.000000", false},                                      // past the shift that still has digits
        {0x00000001, "0.000000", false},                                      // smallest subnormal
        {0x80000001, "-0.000000", false},                                     // keeps its sign as it rounds to zero
        {0x4B7FFFFF, "16777215.000000", true},                                // largest odd integer
        {0x5F800000, "18446744073709551616.000000", true},                    // 2^64, past 64-bit digits
        {0x7F7FFFFF, "340282346638528859811704183484516925440.000000", true}, // largest finite
        {0xFF7FFFFF, "-340282346638528859811704183484516925440.000000", true},
        {0x447A0000, "1000.000000", true},
        {0x3F000001, "0.500000", false}, // one unit above a half
        {0x49742400, "1000000.000000", true},
        {0x7F800000, "inf", false},
        {0xFF800000, "-inf", false},
        {0x7FC00000, "nan", false},
        {0xFFC00001, "-nan", false},
    };
    for (const Case& c : cases)
    {
        const latte::SixDecimals made = latte::sixDecimals(c.bits);
        EXPECT_EQ(made.text(), c.text) << std::hex << c.bits;
        EXPECT_EQ(made.exact, c.exact) << std::hex << c.bits;
    }
}

// A sample of the 2^32 patterns; bench/shader-lister/float_text_check.cpp
// checks them all.
TEST(SixDecimals, MatchesFmtAndReadingBack)
{
    int mismatches = 0;
    for (uint64_t bits = 0; bits < (uint64_t(1) << 32) && mismatches < 10; bits += 4093)
    {
        const auto value = double(std::bit_cast<float>(uint32_t(bits)));
        const std::string expected = fmt::format("{:.6f}", value);
        float readBack = 0;
        const auto [end, error] = std::from_chars(expected.data(), expected.data() + expected.size(), readBack);
        const bool exact = std::isfinite(value) && error == std::errc() && end == expected.data() + expected.size() &&
                           std::bit_cast<uint32_t>(readBack) == bits;
        const latte::SixDecimals made = latte::sixDecimals(uint32_t(bits));
        if (made.text() != expected || made.exact != exact)
        {
            ++mismatches;
            ADD_FAILURE() << std::hex << bits << ": fmt " << expected << ", made " << made.text();
        }
    }
}

} // namespace
