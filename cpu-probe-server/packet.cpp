// Big-endian encoding of the relay messages, field by field in wire order.
#include "cpu-probe-server/packet.h"

#include <bit>

namespace
{

class Writer
{
public:
    explicit Writer(std::uint8_t* out) : position(out) {}

    template <class T>
    void put(T value)
    {
        for (std::size_t index = 0; index < sizeof(T); ++index)
        {
            position[index] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - index)));
        }
        position += sizeof(T);
    }

    void putHeader(const PacketHeader& header)
    {
        put(header.size);
        put(header.command);
    }

private:
    std::uint8_t* position;
};

class Reader
{
public:
    explicit Reader(const std::uint8_t* in) : position(in) {}

    template <class T>
    void take(T& value)
    {
        value = 0;
        for (std::size_t index = 0; index < sizeof(T); ++index)
        {
            value = static_cast<T>((value << 8) | position[index]);
        }
        position += sizeof(T);
    }

    void takeHeader(PacketHeader& header)
    {
        take(header.size);
        take(header.command);
    }

private:
    const std::uint8_t* position;
};

} // namespace

PacketHeader decodeHeader(const std::uint8_t* data)
{
    PacketHeader header;
    Reader(data).takeHeader(header);
    return header;
}

VersionBytes encodeVersion(const VersionPacket& packet)
{
    VersionBytes bytes{};
    Writer out(bytes.data());
    out.putHeader(packet.header);
    out.put(packet.version);
    return bytes;
}

ExecuteTestBytes encodeExecuteTest(const ExecuteTestPacket& packet)
{
    ExecuteTestBytes bytes{};
    Writer out(bytes.data());
    out.putHeader(packet.header);
    out.put(packet.instr);
    out.put(packet.xer);
    out.put(packet.cr);
    out.put(packet.aux2);
    out.put(packet.padding);
    for (std::uint32_t value : packet.gpr)
    {
        out.put(value);
    }
    out.put(packet.aux1);
    for (std::uint64_t value : packet.fpr)
    {
        out.put(value);
    }
    return bytes;
}

TestsFinishedBytes encodeTestsFinished()
{
    TestsFinishedBytes bytes{};
    Writer(bytes.data()).putHeader({testsFinishedPacketSize, TestsFinished});
    return bytes;
}

bool decodeVersion(const std::uint8_t* data, std::size_t size, VersionPacket& packet)
{
    if (size < versionPacketSize)
    {
        return false;
    }
    Reader in(data);
    in.takeHeader(packet.header);
    in.take(packet.version);
    return true;
}

bool decodeExecuteTest(const std::uint8_t* data, std::size_t size, ExecuteTestPacket& packet)
{
    if (size < executeTestPacketSize)
    {
        return false;
    }
    Reader in(data);
    in.takeHeader(packet.header);
    in.take(packet.instr);
    in.take(packet.xer);
    in.take(packet.cr);
    in.take(packet.aux2);
    in.take(packet.padding);
    for (std::uint32_t& value : packet.gpr)
    {
        in.take(value);
    }
    in.take(packet.aux1);
    for (std::uint64_t& value : packet.fpr)
    {
        in.take(value);
    }
    return true;
}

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
        packet.fpr[index] = std::bit_cast<std::uint64_t>(test.input.fpr[index]);
    }
    return packet;
}

void takeResult(const ExecuteTestPacket& packet, RegisterState& output)
{
    output.xer = packet.xer;
    output.cr = packet.cr;
    output.aux2 = packet.aux2;
    output.gpr = packet.gpr;
    output.aux1 = static_cast<std::uint32_t>(packet.aux1);
    for (std::size_t index = 0; index < output.fpr.size(); ++index)
    {
        output.fpr[index] = std::bit_cast<double>(packet.fpr[index]);
    }
}
