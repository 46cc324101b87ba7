// The bit tables of XER, CR and FPSCR, and the fault marker.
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
// FPSCR as the client carries it in aux1.
constexpr std::array<BitPart, 27> fpscrParts{{
    {"FX",     0x80000000, BitKind::Flag},  // any exception, sticky
    {"FEX",    0x40000000, BitKind::Flag},  // an enabled exception
    {"VX",     0x20000000, BitKind::Flag},  // any invalid operation
    {"OX",     0x10000000, BitKind::Flag},
    {"UX",     0x08000000, BitKind::Flag},
    {"ZX",     0x04000000, BitKind::Flag},
    {"XX",     0x02000000, BitKind::Flag},
    {"VXSNAN", 0x01000000, BitKind::Flag},
    {"VXISI",  0x00800000, BitKind::Flag},
    {"VXIDI",  0x00400000, BitKind::Flag},
    {"VXZDZ",  0x00200000, BitKind::Flag},
    {"VXIMZ",  0x00100000, BitKind::Flag},
    {"VXVC",   0x00080000, BitKind::Flag},
    {"FR",     0x00040000, BitKind::Flag},  // fraction rounded up
    {"FI",     0x00020000, BitKind::Flag},  // fraction inexact
    {"FPRF",   0x0001F000, BitKind::Fprf},
    {"other",  0x00000800, BitKind::Other}, // bit 20, reserved
    {"VXSOFT", 0x00000400, BitKind::Flag},
    {"VXSQRT", 0x00000200, BitKind::Flag},
    {"VXCVI",  0x00000100, BitKind::Flag},
    {"VE",     0x00000080, BitKind::Flag},
    {"OE",     0x00000040, BitKind::Flag},
    {"UE",     0x00000020, BitKind::Flag},
    {"ZE",     0x00000010, BitKind::Flag},
    {"XE",     0x00000008, BitKind::Flag},
    {"NI",     0x00000004, BitKind::Flag},
    {"RN",     0x00000003, BitKind::Rounding},
}};

constexpr std::array<BitPart, 1> faultParts{{
    {"fault", 0xFFFFFFFF, BitKind::Signal},
}};
// clang-format on

struct Named
{
    uint32_t value;
    std::string_view name;
};

// The classes that a result's FPRF names (C, then FPCC). After a compare the
// four FPCC bits are FL FG FE FU instead, and C stays as it was.
constexpr std::array<Named, 9> resultClasses{{
    {0x11, "qnan"},
    {0x09, "-inf"},
    {0x08, "-normal"},
    {0x18, "-denormal"},
    {0x12, "-zero"},
    {0x02, "+zero"},
    {0x14, "+denormal"},
    {0x04, "+normal"},
    {0x05, "+inf"},
}};

constexpr std::array<std::string_view, 4> roundingModes{"nearest", "zero", "+inf", "-inf"};

// The signals the client marks, by their Linux numbers on PowerPC.
constexpr std::array<Named, 7> signalNames{{
    {4, "SIGILL"},
    {5, "SIGTRAP"},
    {7, "SIGBUS"},
    {8, "SIGFPE"},
    {11, "SIGSEGV"},
    {14, "SIGALRM"},
    {31, "SIGSYS"},
}};

std::string_view nameOf(std::span<const Named> names, uint32_t value)
{
    for (const Named& named : names)
    {
        if (named.value == value)
        {
            return named.name;
        }
    }
    return {};
}

// The bits of a CR field, its most significant bit first.
constexpr std::array<std::string_view, 4> crBitNames{"LT", "GT", "EQ", "SO"};

uint32_t fieldValue(const BitPart& part, uint32_t word)
{
    return (word & part.mask) >> std::countr_zero(part.mask);
}

// Slots 0 to 3 of registerSlots.
constexpr std::size_t xerSlot = 0;
constexpr std::size_t crSlot = 1;
constexpr std::size_t aux1Slot = 2;
constexpr std::size_t aux2Slot = 3;

} // namespace

std::span<const BitPart> bitParts(std::size_t slot)
{
    switch (slot)
    {
    case xerSlot:
        return xerParts;
    case crSlot:
        return crParts;
    case aux1Slot:
        return fpscrParts;
    case aux2Slot:
        return faultParts;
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
    case BitKind::Fprf:
    {
        const uint32_t value = fieldValue(part, word);
        const std::string_view name = nameOf(resultClasses, value);
        return name.empty() ? fmt::format("{:05b}", value) : fmt::format("{:05b} {}", value, name);
    }
    case BitKind::Rounding:
        return fmt::format("{} {}", fieldValue(part, word), roundingModes[fieldValue(part, word)]);
    case BitKind::Signal:
    {
        const std::string_view name = nameOf(signalNames, word);
        return word == 0 ? "-" : (name.empty() ? fmt::format("{}", word) : fmt::format("{} {}", word, name));
    }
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
    case BitKind::Fprf:
    case BitKind::Rounding:
    case BitKind::Signal:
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
