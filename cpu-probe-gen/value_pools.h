// The fixed operand values every test case draws from, one pool per kind of
// read field, and which read fields take their values from which pool.
#pragma once

#include "common/instruction_field.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

template <class T, std::size_t N>
using ValuePool = std::array<T, N>;

inline constexpr ValuePool<uint32_t, 8> gprValues{
    0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00000035, 0x12345678, 0x87654321,
};
inline constexpr ValuePool<int16_t, 8> simmValues{0, 1, -1, -32768, 32767, 53, 0x1234, -30875};
inline constexpr ValuePool<uint16_t, 8> uimmValues{0, 1, 65535, 32768, 32767, 53, 0x1234, 0x8765};

inline constexpr ValuePool<double, 14> fprValues{
    0.0,
    -0.0,
    1.0,
    -1.0,
    std::numeric_limits<double>::min(), // smallest positive normal
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::signaling_NaN(),
    std::numeric_limits<double>::denorm_min(), // smallest positive subnormal
    std::numeric_limits<double>::epsilon(),    // 2^-52
    33525.78,
};

inline constexpr ValuePool<uint32_t, 2> crbValues{0, 1};
// sh, mb and me hold the same values but stay separate pools.
inline constexpr ValuePool<uint32_t, 4> shValues{0, 15, 23, 31};
inline constexpr ValuePool<uint32_t, 4> mbValues{0, 15, 23, 31};
inline constexpr ValuePool<uint32_t, 4> meValues{0, 15, 23, 31};
inline constexpr ValuePool<uint32_t, 2> xerSOValues{0, 1};
inline constexpr ValuePool<uint32_t, 2> xerCAValues{0, 1};

// How a read field's drawn value enters a case.
enum class ReadKind
{
    Gpr,      // register number into the word, value into input.gpr
    Fpr,      // register number into the word, value into input.fpr
    CrBit,    // bit number into the word, value into that bit of input.cr
    BitField, // value into the word's field (sh, mb, me)
    Simm,     // value into the word's low 16 bits
    Uimm,
    XerSO,
    XerCA,
};

struct ReadOperand
{
    cpuprobe::InstructionField field;
    ReadKind kind;
    std::size_t poolSize;
    std::span<const uint32_t> fieldValues; // only for bitField
};

// The read fields that have a pool; any other read field adds no dimension.
inline constexpr ReadOperand readOperands[] = {
    {cpuprobe::InstructionField::rA, ReadKind::Gpr, gprValues.size(), {}},
    {cpuprobe::InstructionField::rB, ReadKind::Gpr, gprValues.size(), {}},
    {cpuprobe::InstructionField::rS, ReadKind::Gpr, gprValues.size(), {}},
    {cpuprobe::InstructionField::simm, ReadKind::Simm, simmValues.size(), {}},
    {cpuprobe::InstructionField::uimm, ReadKind::Uimm, uimmValues.size(), {}},
    {cpuprobe::InstructionField::frA, ReadKind::Fpr, fprValues.size(), {}},
    {cpuprobe::InstructionField::frB, ReadKind::Fpr, fprValues.size(), {}},
    {cpuprobe::InstructionField::frC, ReadKind::Fpr, fprValues.size(), {}},
    {cpuprobe::InstructionField::frS, ReadKind::Fpr, fprValues.size(), {}},
    {cpuprobe::InstructionField::crbA, ReadKind::CrBit, crbValues.size(), {}},
    {cpuprobe::InstructionField::crbB, ReadKind::CrBit, crbValues.size(), {}},
    {cpuprobe::InstructionField::sh, ReadKind::BitField, shValues.size(), shValues},
    {cpuprobe::InstructionField::mb, ReadKind::BitField, mbValues.size(), mbValues},
    {cpuprobe::InstructionField::me, ReadKind::BitField, meValues.size(), meValues},
    {cpuprobe::InstructionField::xerSO, ReadKind::XerSO, xerSOValues.size(), {}},
    {cpuprobe::InstructionField::xerCA, ReadKind::XerCA, xerCAValues.size(), {}},
};

// The pool entry of a read field, or null when the field has none.
constexpr const ReadOperand* findReadOperand(cpuprobe::InstructionField field)
{
    for (const ReadOperand& operand : readOperands)
    {
        if (operand.field == field)
        {
            return &operand;
        }
    }
    return nullptr;
}
