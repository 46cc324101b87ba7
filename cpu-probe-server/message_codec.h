// The framing of the client's byte stream: a 4-byte header, then the body
// that its size field announces. Bytes go in, cut anywhere; whole messages
// come out, header included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class MessageCodec
{
public:
    // The bytes that complete the part being read: the header, or the body it
    // announced.
    std::size_t wanted() const;
    // Takes bytes from the front of `input`, up to the end of the message being
    // read, and drops them from `input`. Gives the message once its last byte
    // is in; it stays valid until the next call.
    std::optional<std::span<const std::uint8_t>> take(std::span<const std::uint8_t>& input);

private:
    std::size_t messageSize() const;

    // Empty, or the header, or the header and as much of the body as came.
    // Emptied when the next message starts, so its capacity stays.
    std::vector<std::uint8_t> buffer;
    bool complete = false;
};
