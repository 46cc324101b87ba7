#include "cpu-probe-server/message_codec.h"

#include "cpu-probe-server/packet.h"

#include <algorithm>

std::size_t MessageCodec::wanted() const
{
    const std::size_t have = complete ? 0 : buffer.size();
    return (have < packetHeaderSize ? packetHeaderSize : messageSize()) - have;
}

// A size below the header's own wraps around to a long body, as the client's
// framing expects; it is never read as negative.
std::size_t MessageCodec::messageSize() const
{
    const auto bodySize = static_cast<std::uint16_t>(decodeHeader(buffer.data()).size - packetHeaderSize);
    return packetHeaderSize + bodySize;
}

std::optional<std::span<const std::uint8_t>> MessageCodec::take(std::span<const std::uint8_t>& input)
{
    if (complete)
    {
        buffer.clear();
        complete = false;
    }
    for (;;)
    {
        const std::size_t count = std::min(wanted(), input.size());
        buffer.insert(buffer.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(count));
        input = input.subspan(count);
        if (buffer.size() >= packetHeaderSize && buffer.size() == messageSize())
        {
            complete = true;
            return std::span<const std::uint8_t>(buffer);
        }
        if (input.empty())
        {
            return std::nullopt;
        }
    }
}
