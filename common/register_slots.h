// The twelve registers of a RegisterState in file order, named as the tools
// print them, and the comparison of two states register by register.
#pragma once

#include "case_file.h"

#include <array>
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cpuprobe
{

enum class SlotKind
{
    Word,  // a 32-bit register
    Double // a floating-point register, compared and printed by its 64 bits
};

struct RegisterSlot
{
    std::string_view name;
    SlotKind kind;
};

// Slot 4 + k is gpr[k], r(3+k); slot 8 + k is fpr[k], f(1+k) (Gpr and Fpr in
// case_file.h): the generated words name exactly those registers.
inline constexpr std::array<RegisterSlot, 12> registerSlots{{
    {"xer", SlotKind::Word},
    {"cr", SlotKind::Word},
    {"aux1", SlotKind::Word},
    {"aux2", SlotKind::Word},
    {"r3", SlotKind::Word},
    {"r4", SlotKind::Word},
    {"r5", SlotKind::Word},
    {"r6", SlotKind::Word},
    {"f1", SlotKind::Double},
    {"f2", SlotKind::Double},
    {"f3", SlotKind::Double},
    {"f4", SlotKind::Double},
}};

// The slot's raw bits: a word zero-extended, a double's 64 bits.
inline uint64_t slotBits(const RegisterState& state, std::size_t slot)
{
    switch (slot)
    {
    case 0:
        return state.xer;
    case 1:
        return state.cr;
    case 2:
        return state.aux1;
    case 3:
        return state.aux2;
    default:
        break;
    }
    if (slot < 8)
    {
        return state.gpr[slot - 4];
    }
    return std::bit_cast<uint64_t>(state.fpr[slot - 8]);
}

// Bit k set when slot k of registerSlots differs between a and b. Bit for
// bit, as cpu-probe-show --diff compares: a NaN equals only the same NaN
// (payload and sign), and -0.0 differs from +0.0.
using RegisterSlots = std::bitset<registerSlots.size()>;
inline RegisterSlots differingSlots(const RegisterState& a, const RegisterState& b)
{
    RegisterSlots differing;
    for (std::size_t slot = 0; slot < registerSlots.size(); ++slot)
    {
        differing[slot] = slotBits(a, slot) != slotBits(b, slot);
    }
    return differing;
}

} // namespace cpuprobe
