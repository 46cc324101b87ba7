#include "cpu-probe-server/message_codec.h"

#include <algorithm>
#include <cstring>

// The server reads the bodies of Version and ExecuteTest, and none is longer
// than an ExecuteTest.
bool MessageCodec::keepsBody() const
{
    const PacketHeader header = decodeHeader(buffer.data());
    return (header.command == Version || header.command == ExecuteTest) && messageSize() <= buffer.size();
}

std::size_t MessageCodec::wanted() const
{
    if (complete || held < packetHeaderSize)
    {
        return packetHeaderSize - (complete ? 0 : held);
    }
    return std::min(messageSize() - held - skipped, buffer.size());
}

// A size below the header's own wraps around to a long body, as the client's
// framing expects; it is never read as negative.
std::size_t MessageCodec::messageSize() const
{
    const auto bodySize = static_cast<std::uint16_t>(decodeHeader(buffer.data()).size - packetHeaderSize);
    return packetHeaderSize + bodySize;
}

std::optional<Message> MessageCodec::take(std::span<const std::uint8_t>& input)
{
    if (complete)
    {
        held = 0;
        skipped = 0;
        complete = false;
    }
    for (;;)
    {
        const std::size_t count = std::min(wanted(), input.size());
        if (count != 0 && (held < packetHeaderSize || keepsBody()))
        {
            std::memcpy(buffer.data() + held, input.data(), count);
            held += count;
        }
        else
        {
            skipped += count; // nothing when count is 0
        }
        input = input.subspan(count);
        if (held >= packetHeaderSize && held + skipped == messageSize())
        {
            complete = true;
            return Message{std::span<const std::uint8_t>(buffer.data(), held), messageSize()};
        }
        if (input.empty())
        {
            return std::nullopt;
        }
    }
}
