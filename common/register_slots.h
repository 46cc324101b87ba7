// The twelve registers of a RegisterState in file order, named as the tools print them.
#pragma once

#include "case_file.h"

#include <array>
#include <bit>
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

// gpr[k] is r(3+k) and fpr[k] is f(1+k): the generated words name exactly those registers.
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

} // namespace cpuprobe
