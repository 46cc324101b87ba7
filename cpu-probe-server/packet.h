// The messages exchanged with the console test client: a 4-byte header, then
// a body; every field big-endian. A test and its result share one layout.
#pragma once

#include "common/case_file.h"

#include <array>
#include <cstddef>
#include <cstdint>

enum PacketCommand : std::uint16_t
{
    Version = 1,
    ExecuteTest = 10,
    TestsFinished = 50,
};

struct PacketHeader
{
    std::uint16_t size = 0; // the whole message, header included
    std::uint16_t command = 0;
};

inline constexpr std::size_t packetHeaderSize = 4;
inline constexpr std::size_t versionPacketSize = 8;
inline constexpr std::size_t executeTestPacketSize = 80;
// TestsFinished carries 4 zero bytes, so that its size field tells the truth.
inline constexpr std::size_t testsFinishedPacketSize = 8;
inline constexpr std::uint32_t serverVersion = 1;

struct VersionPacket
{
    PacketHeader header{versionPacketSize, Version};
    std::uint32_t version = 0;
};

// On the wire aux2 comes before the GPRs and aux1 travels as 64 bits after
// them; FPRs are raw bit patterns, never converted, so NaN payloads and -0.0
// cross unchanged.
struct ExecuteTestPacket
{
    PacketHeader header{executeTestPacketSize, ExecuteTest};
    std::uint32_t instr = 0;            // offset 4
    std::uint32_t xer = 0;              // 8
    std::uint32_t cr = 0;               // 12
    std::uint32_t aux2 = 0;             // 16
    std::uint32_t padding = 0;          // 20
    std::array<std::uint32_t, 4> gpr{}; // 24
    std::uint64_t aux1 = 0;             // 40
    std::array<std::uint64_t, 4> fpr{}; // 48
};

using VersionBytes = std::array<std::uint8_t, versionPacketSize>;
using ExecuteTestBytes = std::array<std::uint8_t, executeTestPacketSize>;
using TestsFinishedBytes = std::array<std::uint8_t, testsFinishedPacketSize>;

// The first packetHeaderSize bytes of a message.
PacketHeader decodeHeader(const std::uint8_t* data);

VersionBytes encodeVersion(const VersionPacket& packet);
ExecuteTestBytes encodeExecuteTest(const ExecuteTestPacket& packet);
TestsFinishedBytes encodeTestsFinished();

// False, and nothing read, when the message is shorter than the packet.
bool decodeVersion(const std::uint8_t* data, std::size_t size, VersionPacket& packet);
bool decodeExecuteTest(const std::uint8_t* data, std::size_t size, ExecuteTestPacket& packet);

// A test from a record's instruction word and input state.
ExecuteTestPacket makeTestPacket(const cpuprobe::TestCase& test);
// A result into an output state: instr and padding are not taken, and of
// aux1 only the low 32 bits.
void takeResult(const ExecuteTestPacket& packet, cpuprobe::RegisterState& output);
