// The framing of the client's byte stream: a 4-byte header, then the body
// that its size field announces. Bytes go in, cut anywhere; whole messages
// come out, header included. Only the bodies the server reads are held: a
// message of another command, or one longer than any message of the
// protocol, passes with its body counted off as it arrives, so that a peer
// can make the codec hold no more than the longest message.
#pragma once

#include "cpu-probe-server/packet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct Message
{
    // The header and the body, or the header alone when the body was skipped.
    std::span<const std::uint8_t> bytes;
    // The message's length in the stream, header included.
    std::size_t size = 0;

    bool skipped() const { return bytes.size() != size; }
};

class MessageCodec
{
public:
    // The bytes to ask for next: those that complete the part being read (the
    // header, or the body it announced), but never more than the longest
    // message, so that a long body comes, and is counted off, in small pieces
    // and no receive buffer grows with what a peer claims.
    std::size_t wanted() const;
    // Takes bytes from the front of `input`, up to the end of the message being
    // read, and drops them from `input`. Gives the message once its last byte
    // is in; it stays valid until the next call.
    std::optional<Message> take(std::span<const std::uint8_t>& input);

private:
    std::size_t messageSize() const;
    bool keepsBody() const;

    // The header, then the body when it is kept.
    std::array<std::uint8_t, executeTestPacketSize> buffer{};
    std::size_t held = 0;    // bytes in `buffer`
    std::size_t skipped = 0; // body bytes counted off without being kept
    bool complete = false;
};
