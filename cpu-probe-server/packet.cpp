// Big-endian encoding of the relay messages. Each message's fields are listed
// once, in wire order, and that one list is walked both to encode and to
// decode, so that the two cannot disagree.
#include "cpu-probe-server/packet.h"

#include <bit>
#include <concepts>
#include <type_traits>

using namespace cpuprobe;

namespace
{

// A message or its const view: the field lists below serve both directions.
template <class T, class Message>
concept MessageOf = std::same_as<std::remove_const_t<T>, Message>;

constexpr void visit(MessageOf<PacketHeader> auto& header, auto&& field)
{
    field(header.size);
    field(header.command);
}

constexpr void visit(MessageOf<VersionPacket> auto& packet, auto&& field)
{
    visit(packet.header, field);
    field(packet.version);
}

// The order of these calls is the wire layout, with aux1 between the two register arrays. Swapping
// two fields would still round-trip here and pass the size checks below, but it would change what
// the client reads.
constexpr void visit(MessageOf<ExecuteTestPacket> auto& packet, auto&& field)
{
    visit(packet.header, field);
    field(packet.instr);
    field(packet.xer);
    field(packet.cr);
    field(packet.aux2);
    field(packet.padding);
    for (auto& value : packet.gpr)
    {
        field(value);
    }
    field(packet.aux1);
    for (auto& value : packet.fpr)
    {
        field(value);
    }
}

// Walks the field list of a default message and adds up the field sizes, so alignment gaps in the
// struct do not count.
template <class Message>
constexpr std::size_t fieldBytes()
{
    Message message{};
    std::size_t total = 0;
    visit(message, [&total]<class T>(T&) { total += sizeof(T); });
    return total;
}

// A field added to a list without a matching change to its size constant stops the build here.
static_assert(fieldBytes<PacketHeader>() == packetHeaderSize);
static_assert(fieldBytes<VersionPacket>() == versionPacketSize);
static_assert(fieldBytes<ExecuteTestPacket>() == executeTestPacketSize);

// The bytes after the encoded fields stay zero.
template <std::size_t size>
std::array<std::uint8_t, size> encode(const auto& message)
{
    // The array may be longer than the fields, never shorter, or the writes below would run past
    // its end.
    static_assert(size >= fieldBytes<std::remove_cvref_t<decltype(message)>>());
    std::array<std::uint8_t, size> bytes{};
    std::uint8_t* out = bytes.data();
    visit(message,
          [&out]<class T>(T value)
          {
              for (std::size_t index = 0; index < sizeof(T); ++index)
              {
                  // Highest byte first, whatever the host's own order: a 16-bit 0x1234 is shifted
                  // by 8 to give 0x12, then by 0 to give 0x34.
                  out[index] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - index)));
              }
              out += sizeof(T);
          });
    return bytes;
}

// The caller has checked that the fields fit in the data.
void decode(const std::uint8_t* data, auto& message)
{
    visit(message,
          [&data]<class T>(T& value)
          {
              value = 0;
              for (std::size_t index = 0; index < sizeof(T); ++index)
              {
                  // Each byte pushes the earlier ones up: 0x12 then 0x34 gives 0x12, then 0x1234.
                  value = static_cast<T>((value << 8) | data[index]);
              }
              data += sizeof(T);
          });
}

} // namespace

// Does no length check: `data` must hold at least packetHeaderSize bytes.
PacketHeader decodeHeader(const std::uint8_t* data)
{
    PacketHeader header;
    decode(data, header);
    return header;
}

VersionBytes encodeVersion(const VersionPacket& packet)
{
    return encode<versionPacketSize>(packet);
}

ExecuteTestBytes encodeExecuteTest(const ExecuteTestPacket& packet)
{
    return encode<executeTestPacketSize>(packet);
}

TestsFinishedBytes encodeTestsFinished()
{
    return encode<testsFinishedPacketSize>(PacketHeader{testsFinishedPacketSize, TestsFinished});
}

// On short data it returns false and leaves `packet` untouched; bytes beyond the message are
// ignored.
bool decodeVersion(const std::uint8_t* data, std::size_t size, VersionPacket& packet)
{
    if (size < versionPacketSize)
    {
        return false;
    }
    decode(data, packet);
    return true;
}

bool decodeExecuteTest(const std::uint8_t* data, std::size_t size, ExecuteTestPacket& packet)
{
    if (size < executeTestPacketSize)
    {
        return false;
    }
    decode(data, packet);
    return true;
}

// Leaves the header and padding as the packet type initializes them.
ExecuteTestPacket makeTestPacket(const TestCase& test)
{
    ExecuteTestPacket packet;
    packet.instr = test.instr;
    packet.xer = test.input.xer;
    packet.cr = test.input.cr;
    packet.aux2 = test.input.aux2;
    packet.gpr = test.input.gpr;
    packet.aux1 = test.input.aux1;
    for (std::size_t index = 0; index < packet.fpr.size(); ++index)
    {
        // Copies the bit pattern instead of converting the number, so -0.0 and NaN payloads reach
        // the wire unchanged.
        packet.fpr[index] = std::bit_cast<std::uint64_t>(test.input.fpr[index]);
    }
    return packet;
}

// Copies registers only; the header, instr and padding of the reply are not looked at.
void takeResult(const ExecuteTestPacket& packet, RegisterState& output)
{
    output.xer = packet.xer;
    output.cr = packet.cr;
    output.aux2 = packet.aux2;
    output.gpr = packet.gpr;
    // Keeps the low 32 bits of the packet's field.
    output.aux1 = static_cast<std::uint32_t>(packet.aux1);
    for (std::size_t index = 0; index < output.fpr.size(); ++index)
    {
        output.fpr[index] = std::bit_cast<double>(packet.fpr[index]);
    }
}
