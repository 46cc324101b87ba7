// The bit tables of XER and CR.
#include "cpu-probe-show/register_bits.h"

#include <array>
#include <bit>
#include <iterator>

namespace
{

// Bit 0 is the most significant, as the architecture numbers them.
// clang-format off
constexpr std::array<BitPart, 5> xerParts{{
    {"SO",    0x80000000, BitKind::Flag},  // summary overflow, bit 0
    {"OV",    0x40000000, BitKind::Flag},  // overflow, bit 1
    {"CA",    0x20000000, BitKind::Flag},  // carry, bit 2
    {"other", 0x1FFFFF80, BitKind::Other}, // bits 3-24, reserved
    {"count", 0x0000007F, BitKind::Count}, // byte count of lswx and stswx, bits 25-31
}};

constexpr std::array<BitPart, 8> crParts{{
    {"cr0", 0xF0000000, BitKind::CrField},
    {"cr1", 0x0F000000, BitKind::CrField},
    {"cr2", 0x00F00000, BitKind::CrField},
    {"cr3", 0x000F0000, BitKind::CrField},
    {"cr4", 0x0000F000, BitKind::CrField},
    {"cr5", 0x00000F00, BitKind::CrField},
    {"cr6", 0x000000F0, BitKind::CrField},
    {"cr7", 0x0000000F, BitKind::CrField},
}};
// clang-format on

// The bits of a CR field, its most significant bit first.
constexpr std::array<std::string_view, 4> crBitNames{"LT", "GT", "EQ", "SO"};

uint32_t fieldValue(const BitPart& part, uint32_t word)
{
    return (word & part.mask) >> std::countr_zero(part.mask);
}

// Slots 0 and 1 of registerSlots.
constexpr std::size_t xerSlot = 0;
constexpr std::size_t crSlot = 1;

} // namespace

std::span<const BitPart> bitParts(std::size_t slot)
{
    switch (slot)
    {
    case xerSlot:
        return xerParts;
    case crSlot:
        return crParts;
    default:
        return {};
    }
}

std::string bitPartText(const BitPart& part, uint32_t word)
{
    switch (part.kind)
    {
    case BitKind::Flag:
    case BitKind::Count:
        return fmt::format("{}", fieldValue(part, word));
    case BitKind::Other:
        return fmt::format("{:08x}", word & part.mask);
    case BitKind::CrField:
        break;
    }
    std::string text;
    for (std::size_t bit = 0; bit < crBitNames.size(); ++bit)
    {
        if ((fieldValue(part, word) & (8U >> bit)) != 0)
        {
            text += text.empty() ? "" : " ";
            text += crBitNames[bit];
        }
    }
    return text.empty() ? "-" : text;
}

void appendBitPartJson(text::TextSink& out, const BitPart& part, uint32_t word)
{
    switch (part.kind)
    {
    case BitKind::Flag:
    case BitKind::Count:
        out.format("{}", fieldValue(part, word));
        return;
    case BitKind::Other:
        out.format("{}", word & part.mask);
        return;
    case BitKind::CrField:
        break;
    }
    out.push_back('[');
    const char* separator = "";
    for (std::size_t bit = 0; bit < crBitNames.size(); ++bit)
    {
        if ((fieldValue(part, word) & (8U >> bit)) != 0)
        {
            out.format("{}\"{}\"", separator, crBitNames[bit]);
            separator = ", ";
        }
    }
    out.push_back(']');
}
