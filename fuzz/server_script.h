// The input of the server fuzz target, and the writer that builds its seeds:
// a byte that shapes the test set, then steps. Each step is a control byte
// (its low three bits, modulo stepCount, the step; the rest the session it is
// for) and its operands.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace server_script
{

enum Step : std::uint8_t
{
    Deliver = 0,     // a length byte, then that many bytes from the client
    Connect = 1,     // a new client connects (at most maxSessions in all)
    HangUp = 2,      // the client closes its side
    Fail = 3,        // the connection fails: an error byte follows
    BlockSends = 4,  // the client stops reading
    ResumeSends = 5, // the client reads again
};
inline constexpr std::uint8_t stepCount = 6;
inline constexpr std::size_t maxSessions = 4;

// The shape byte: the number of test files in bits 0-1, the cases of file k
// in bits 2+2k and 3+2k.
inline constexpr std::size_t maxFiles = 3;
constexpr std::size_t fileCount(std::uint8_t shape)
{
    return std::min<std::size_t>(shape & 3, maxFiles);
}
constexpr std::size_t caseCount(std::uint8_t shape, std::size_t file)
{
    return (shape >> (2 + 2 * file)) & 3;
}

struct Writer
{
    std::vector<std::uint8_t> bytes;

    explicit Writer(std::uint8_t shape) : bytes{shape} {}

    void step(Step kind, std::size_t session) { bytes.push_back(std::uint8_t(kind | session << 3)); }
    // In pieces of at most `piece` bytes, each one delivery.
    void deliver(std::size_t session, const std::vector<std::uint8_t>& data, std::size_t piece = 255)
    {
        piece = std::clamp<std::size_t>(piece, 1, 255);
        for (std::size_t at = 0; at < data.size(); at += piece)
        {
            const std::size_t size = std::min(piece, data.size() - at);
            step(Deliver, session);
            bytes.push_back(std::uint8_t(size));
            bytes.insert(bytes.end(), data.begin() + long(at), data.begin() + long(at + size));
        }
    }
    void fail(std::size_t session, std::uint8_t error)
    {
        step(Fail, session);
        bytes.push_back(error);
    }
};

} // namespace server_script
