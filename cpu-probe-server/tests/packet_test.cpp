// The bytes of every message the server builds, and what it takes from a result.
#include "cpu-probe-server/packet.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

using namespace cpuprobe;

namespace
{

// Eight bytes to a line, so the 80-byte test message prints as ten lines and an 8-byte message as
// one, with no separator at the end.
std::string hex(const std::uint8_t* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t index = 0; index < size; ++index)
    {
        if (index != 0)
        {
            text += index % 8 == 0 ? '\n' : ' ';
        }
        text += digits[data[index] >> 4];
        text += digits[data[index] & 15];
    }
    return text;
}

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes)
{
    return hex(bytes.data(), bytes.size());
}

// Held as integers because the exact bits matter: arithmetic on a signalling NaN may quiet it,
// turning 7ff0000000000001 into 7ff8000000000001, and negative zero compares equal to zero, so a
// lost sign would not show in a comparison of doubles.
constexpr std::uint64_t signallingNan = 0x7FF0000000000001ull;
constexpr std::uint64_t quietNanPayload = 0xFFF8DEADBEEF1234ull;
constexpr std::uint64_t negativeZero = 0x8000000000000000ull;

// Nearly every byte of the integer fields differs from its neighbours, so a swapped field or a
// wrong byte order changes the expected text. The output state gets a value too, which must not
// turn up in the encoded message.
TestCase sample()
{
    TestCase test;
    test.instr = 0x7CA32214; // add r5,r3,r4
    test.input.xer = 0x20000000;
    test.input.cr = 0x12345678;
    test.input.aux1 = 0xA1A2A3A4;
    test.input.aux2 = 0xB1B2B3B4;
    test.input.gpr = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    test.input.fpr = {std::bit_cast<double>(signallingNan), std::bit_cast<double>(quietNanPayload),
                      std::bit_cast<double>(negativeZero), 1.0};
    test.output.xer = 0xFFFFFFFF; // never sent
    return test;
}

TEST(Packet, VersionAndTestsFinishedBytes)
{
    EXPECT_EQ(hex(encodeVersion({.version = serverVersion})), "00 08 00 01 00 00 00 01");
    // A version with a distinct last byte shows that the word goes out most significant byte
    // first. The size in the first two bytes, 00 08, counts the four header bytes as well.
    EXPECT_EQ(hex(encodeVersion({.version = 0xFFFFFFFE})), "00 08 00 01 ff ff ff fe");
    EXPECT_EQ(hex(encodeTestsFinished()), "00 08 00 32 00 00 00 00");
}

// Wire order is not the order of the fields in sample(): aux2 comes before the gprs at byte 16,
// while aux1 follows them as a 64-bit value at byte 40, its own four bytes being 44 to 47. The
// fprs fill bytes 48 to 79.
TEST(Packet, TestBytesInWireOrder)
{
    // Header, instr, xer, cr, aux2, padding, gpr[0..3], aux1 widened, fpr raw.
    EXPECT_EQ(hex(encodeExecuteTest(makeTestPacket(sample()))), "00 50 00 0a 7c a3 22 14\n"
                                                                "20 00 00 00 12 34 56 78\n"
                                                                "b1 b2 b3 b4 00 00 00 00\n"
                                                                "01 02 03 04 05 06 07 08\n"
                                                                "09 0a 0b 0c 0d 0e 0f 10\n"
                                                                "00 00 00 00 a1 a2 a3 a4\n"
                                                                "7f f0 00 00 00 00 00 01\n"
                                                                "ff f8 de ad be ef 12 34\n"
                                                                "80 00 00 00 00 00 00 00\n"
                                                                "3f f0 00 00 00 00 00 00");
}

TEST(Packet, ResultFieldsIntoTheOutputState)
{
    // A result as a client sends it: instr and padding are noise, aux1's
    // upper half too.
    ExecuteTestBytes bytes{};
    // Each field has a value of its own, so one read from the wrong offset cannot match. The de ad
    // be ef ahead of aux1 must vanish, leaving 0x55555555.
    const std::string text = "00 50 00 0a ff ff ff ff "
                             "11 11 11 11 22 22 22 22 "
                             "33 33 33 33 ee ee ee ee "
                             "44 44 44 41 44 44 44 42 "
                             "44 44 44 43 44 44 44 44 "
                             "de ad be ef 55 55 55 55 "
                             "7f f0 00 00 00 00 00 01 "
                             "ff f8 de ad be ef 12 34 "
                             "80 00 00 00 00 00 00 00 "
                             "c0 00 00 00 00 00 00 00";
    // Every byte takes three characters, two digits and a space, so byte 40 starts at character
    // 120. The last byte has no space after it, which substr never reaches.
    for (std::size_t index = 0; index < bytes.size(); ++index)
    {
        bytes[index] = static_cast<std::uint8_t>(std::stoul(text.substr(index * 3, 2), nullptr, 16));
    }
    ExecuteTestPacket packet;
    ASSERT_TRUE(decodeExecuteTest(bytes.data(), bytes.size(), packet));
    RegisterState output;
    takeResult(packet, output);
    RegisterState expected;
    expected.xer = 0x11111111;
    expected.cr = 0x22222222;
    expected.aux2 = 0x33333333;
    expected.gpr = {0x44444441, 0x44444442, 0x44444443, 0x44444444};
    expected.aux1 = 0x55555555;
    expected.fpr = {std::bit_cast<double>(signallingNan), std::bit_cast<double>(quietNanPayload),
                    std::bit_cast<double>(negativeZero), -2.0};
    EXPECT_EQ(output, expected); // bit for bit
    // And the same bits go back out unchanged.
    TestCase echo;
    // The received state becomes an input because only inputs are encoded.
    echo.input = output;
    const ExecuteTestBytes again = encodeExecuteTest(makeTestPacket(echo));
    // Only the 32 bytes of the four fprs, from offset 48, are compared; the words before them held
    // noise that is not kept.
    EXPECT_EQ(hex(again.data() + 48, 32), hex(bytes.data() + 48, 32));
}

TEST(Packet, ShortMessagesAreNotRead)
{
    // The header announces 7 bytes and command 1, yet both decoders accept the buffer once the
    // length passed in suffices: they go by that argument and not by the header. Each is tried one
    // byte short and at its exact size, 7 and 8, then 79 and 80.
    const std::array<std::uint8_t, 80> bytes{0, 7, 0, 1, 0, 0, 0};
    VersionPacket version;
    EXPECT_FALSE(decodeVersion(bytes.data(), 7, version));
    EXPECT_TRUE(decodeVersion(bytes.data(), 8, version));
    ExecuteTestPacket result;
    EXPECT_FALSE(decodeExecuteTest(bytes.data(), 79, result));
    EXPECT_TRUE(decodeExecuteTest(bytes.data(), 80, result));
}

} // namespace
