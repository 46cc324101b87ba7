// The text of a float constant in the HLSL: six decimals where they read back
// to the same single, else the shortest text that does.
#include "latte/shadir/hlsl_translators.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace latte::shadir::test
{
namespace
{

TEST(FloatConstant, SixDecimalsOrTheShortestText)
{
    struct Case
    {
        uint32_t bits;
        const char* text;
    };
    const Case cases[] = {
        {0x00000000, "0.000000f"},
        {0x80000000, "-0.000000f"},
        {0x3F800000, "1.000000f"},
        {0xC0490FDB, "-3.1415927f"},    // pi: six decimals are not enough
        {0x3DCCCCCD, "0.100000f"},      // 0.1 reads back from its six decimals
        {0x3C000000, "0.0078125f"},     // 1/128: its six decimals are a tie, kept even, and miss
        {0x3CC00000, "0.0234375f"},     // 3/128: the tie rounded up to even misses too
        {0x35000000, "4.7683716e-07f"}, // 2^-21, below half a millionth
        {0x34FFFFFF, "4.7683713e-07f"},
        {0x00000001, "1e-45f"},  // smallest subnormal
        {0x80000001, "-1e-45f"}, // keeps its sign
        {0x007FFFFF, "1.1754942e-38f"},
        {0x3727C5AC, "0.000010f"}, // 1e-5 and 1e-4 read back from six decimals
        {0x38D1B717, "0.000100f"},
        {0x3F000001, "0.50000006f"}, // one unit above a half
        {0x41000001, "8.000001f"},   // below 16, six decimals may or may not be enough
        {0x417FFFFF, "15.999999f"},
        {0x41800001, "16.000002f"}, // from 16 up they always are
        {0x447A0000, "1000.000000f"},
        {0x49742400, "1000000.000000f"},
        {0x4B7FFFFF, "16777215.000000f"},                                // largest odd integer
        {0x5EFFFFFF, "9223371487098961920.000000f"},                     // below 2^63
        {0x5F000000, "9223372036854775808.000000f"},                     // 2^63
        {0x5F800000, "18446744073709551616.000000f"},                    // 2^64, past 64-bit integers
        {0x7F7FFFFF, "340282346638528859811704183484516925440.000000f"}, // largest finite
        {0xFF7FFFFF, "-340282346638528859811704183484516925440.000000f"},
        {0x7F800000, "inff"},
        {0xFF800000, "-inff"},
        {0x7FC00000, "nanf"},
        {0xFFC00001, "-nanf"},
    };
    for (const Case& c : cases)
    {
        text::TextSink out;
        writeFloatConstant(out, c.bits);
        EXPECT_EQ(out.text(), c.text) << std::hex << c.bits;
    }
}

} // namespace
} // namespace latte::shadir::test
