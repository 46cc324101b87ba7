// The named bit fields of a 32-bit PowerPC instruction word, and the
// pseudo-fields that stand for state an instruction uses without naming it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace cpuprobe
{

// The bit fields in the order of instruction_fields.def, then the pseudo-fields.
// clang-format off
enum class InstructionField : uint32_t
{
    invalid,
#define BIT_FIELD(name, first, last) name,
#include "instruction_fields.def"
    // Pseudo-fields: no bits in the word, named only in the table's lists.
    xer, xerSO, xerCA, fpscr1, fpscr2, fpscr3, fpscr4, fpscr,
    recordFlagA, recordFlagB, lr, ctr, reserve,
    count
};
// clang-format on

inline constexpr uint32_t fieldCount = static_cast<uint32_t>(InstructionField::count);

inline constexpr auto bitFieldCount = static_cast<uint32_t>(std::initializer_list<int>{
#define BIT_FIELD(name, first, last) 1,
#include "instruction_fields.def"
}
                                                                .size());
inline constexpr InstructionField lastBitField = static_cast<InstructionField>(bitFieldCount);
static_assert(bitFieldCount == 65);

struct FieldRange
{
    int32_t first;
    int32_t last;
};

// What fieldRanges and fieldName are made of; not for callers.
namespace detail
{

// One row of the list above; row 0 stands for the invalid field.
struct BitFieldRow
{
    std::string_view name;
    FieldRange range;
};

// clang-format off
inline constexpr std::array<BitFieldRow, bitFieldCount + 1> bitFieldRows{{
    {"", {-1, -1}},
#define BIT_FIELD(name, first, last) {#name, {first, last}},
#include "instruction_fields.def"
}};
// clang-format on

constexpr bool bitFieldRowsAreValid()
{
    for (uint32_t index = 1; index < bitFieldRows.size(); ++index)
    {
        const FieldRange r = bitFieldRows[index].range;
        if (!(0 <= r.first && r.first <= r.last && r.last <= 31))
        {
            return false;
        }
    }
    return true;
}
static_assert(bitFieldRowsAreValid(), "a bit field lies within bits 0..31, first bit before last");

} // namespace detail

// Indexed by InstructionField; (-1, -1) marks a field without bits.
inline constexpr std::array<FieldRange, fieldCount> fieldRanges = []
{
    std::array<FieldRange, fieldCount> ranges{};
    for (uint32_t index = 0; index < fieldCount; ++index)
    {
        ranges[index] = index < detail::bitFieldRows.size() ? detail::bitFieldRows[index].range : FieldRange{-1, -1};
    }
    return ranges;
}();

constexpr FieldRange fieldRange(InstructionField field)
{
    return fieldRanges[static_cast<uint32_t>(field)];
}

constexpr bool isBitField(InstructionField field)
{
    return fieldRange(field).first >= 0;
}

constexpr uint32_t fieldWidth(InstructionField field)
{
    return isBitField(field) ? static_cast<uint32_t>(fieldRange(field).last - fieldRange(field).first + 1) : 0;
}

constexpr uint32_t fieldShift(InstructionField field)
{
    return isBitField(field) ? static_cast<uint32_t>(31 - fieldRange(field).last) : 0;
}

// All ones in the field's width; computed in 64 bits so that a 32-bit field would not overflow.
constexpr uint32_t fieldValueMask(InstructionField field)
{
    return static_cast<uint32_t>((uint64_t{1} << fieldWidth(field)) - 1);
}

constexpr uint32_t fieldMask(InstructionField field)
{
    return fieldValueMask(field) << fieldShift(field);
}

constexpr uint32_t readField(uint32_t word, InstructionField field)
{
    return (word >> fieldShift(field)) & fieldValueMask(field);
}

// Bits of value above the field's width are dropped; the rest of the word is kept.
constexpr uint32_t writeField(uint32_t word, InstructionField field, uint32_t value)
{
    return (word & ~fieldMask(field)) | ((value << fieldShift(field)) & fieldMask(field));
}

// The printable name of a bit field; empty for the invalid field and the pseudo-fields.
constexpr std::string_view fieldName(InstructionField field)
{
    const auto index = static_cast<uint32_t>(field);
    return index < detail::bitFieldRows.size() ? detail::bitFieldRows[index].name : std::string_view{};
}

// A word with one accessor per bit field. Accessors return the raw bits: no sign
// extension, and spr/tbr come back without exchanging their two halves.
struct InstructionWord
{
    uint32_t value = 0;

    template <InstructionField F>
    constexpr uint32_t get() const
    {
        static_assert(isBitField(F), "pseudo-fields have no bits to read");
        return readField(value, F);
    }

    // clang-format off
#define BIT_FIELD(name, first, last) \
    constexpr uint32_t name() const { return get<InstructionField::name>(); }
#include "instruction_fields.def"
    // clang-format on
};

} // namespace cpuprobe
