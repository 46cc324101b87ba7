// The framing of the client's stream: the same messages however the bytes
// are cut, and what is still wanted when they run out.
#include "cpu-probe-server/message_codec.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < text.size(); at += 3)
    {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

std::string hex(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes)
    {
        text += text.empty() ? "" : " ";
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// One line per message (a skipped body shows as its length), then what the
// codec wants next. A piece of 0 cuts
// the stream the way the session receives it: exactly what is wanted.
std::string frames(const std::vector<std::uint8_t>& stream, std::size_t piece)
{
    MessageCodec codec;
    std::string text;
    for (std::size_t at = 0; at < stream.size();)
    {
        const std::size_t size = std::min(piece == 0 ? codec.wanted() : piece, stream.size() - at);
        std::span<const std::uint8_t> input(stream.data() + at, size);
        at += size;
        while (const auto message = codec.take(input))
        {
            text += hex(message->bytes);
            text += message->skipped() ? " +" + std::to_string(message->size - message->bytes.size()) + "\n" : "\n";
        }
    }
    return text + "wanted " + std::to_string(codec.wanted());
}

struct FramingCase
{
    const char* name;
    const char* stream;
    const char* expected;
};

const FramingCase framingCases[] = {
    {"BackToBack", "00 08 00 01 00 00 00 02 00 05 00 63 aa", "00 08 00 01 00 00 00 02\n00 05 00 63 +1\nwanted 4"},
    {"HeaderOnly", "00 04 00 0a 00 06 00 01 bb cc", "00 04 00 0a\n00 06 00 01 bb cc\nwanted 4"},
    {"ShortResultKept", "00 0a 00 0a 01 02 03 04 05 06", "00 0a 00 0a 01 02 03 04 05 06\nwanted 4"},
    {"BodyCutShort", "00 0a 00 0a 01 02", "wanted 4"},
    {"SkippedBodyCutShort", "00 0a 00 63 01 02", "wanted 4"},
    {"HeaderCutShort", "00 08 00", "wanted 1"},
    {"SizeBelowHeaderWraps", "00 02 00 01 ff", "wanted 80"},
    {"SizeZeroWraps", "00 00 00 01", "wanted 80"},
    {"Empty", "", "wanted 4"},
};

class Framing : public testing::TestWithParam<FramingCase>
{
};

TEST_P(Framing, SameMessagesHoweverCut)
{
    const std::vector<std::uint8_t> stream = bytesOf(GetParam().stream);
    for (std::size_t piece : {0u, 1u, 2u, 3u, 5u, 7u, 64u})
    {
        EXPECT_EQ(frames(stream, piece), GetParam().expected) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(MessageCodec, Framing, testing::ValuesIn(framingCases),
                         [](const testing::TestParamInfo<FramingCase>& param) { return param.param.name; });

// Bodies the server does not read are counted off, never held: one longer
// than any message of the protocol, even of a command it reads, and one of
// 65532 bytes that a size below the header's announces.
TEST(MessageCodec, LongBodiesAreCountedOffAfterTheirLastByte)
{
    std::vector<std::uint8_t> stream = bytesOf("00 51 00 0a");
    stream.resize(81, 0x0a);
    const std::vector<std::uint8_t> wrapped = bytesOf("00 00 00 01");
    stream.insert(stream.end(), wrapped.begin(), wrapped.end());
    stream.resize(stream.size() + 65532, 0x5a);
    const std::vector<std::uint8_t> next = bytesOf("00 08 00 01 00 00 00 07 00 04 00 32");
    stream.insert(stream.end(), next.begin(), next.end());
    const std::string expected = "00 51 00 0a +77\n00 00 00 01 +65532\n00 08 00 01 00 00 00 07\n00 04 00 32\nwanted 4";
    for (std::size_t piece : {0u, 1u, 1000u})
    {
        EXPECT_EQ(frames(stream, piece), expected) << "pieces of " << piece;
    }
}

} // namespace
