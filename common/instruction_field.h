// The named bit fields of a 32-bit PowerPC instruction word, and the
// pseudo-fields that stand for state an instruction uses without naming it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace cpuprobe
{

// The one list of bit fields: name, first bit, last bit, in enumeration order.
// Bit 0 is the most significant bit of the word (PowerPC numbering). The
// enumerators, fieldRanges, the names and the InstructionWord accessors all
// come from these rows.
// clang-format off
#define INSTRUCTION_BIT_FIELDS(X) \
    X(aa,     30, 30) \
    X(bd,     16, 29) \
    X(bi,     11, 15) \
    X(bo,      6, 10) \
    X(crbA,   11, 15) \
    X(crbB,   16, 20) \
    X(crbD,    6, 10) \
    X(crfD,    6,  8) \
    X(crfS,   11, 13) \
    X(crm,    12, 19) \
    X(d,      16, 31) \
    X(fm,      7, 14) \
    X(frA,    11, 15) \
    X(frB,    16, 20) \
    X(frC,    21, 25) \
    X(frD,     6, 10) \
    X(frS,     6, 10) \
    X(frc,    31, 31) \
    X(i,      17, 19) \
    X(imm,    16, 19) \
    X(kcn,     6, 31) \
    X(l,      10, 10) \
    X(li,      6, 29) \
    X(lk,     31, 31) \
    X(mb,     21, 25) \
    X(me,     26, 30) \
    X(nb,     16, 20) \
    X(oe,     21, 21) \
    X(opcd,    0,  5) \
    X(qd,     20, 31) \
    X(qi,     22, 24) \
    X(qw,     21, 21) \
    X(rA,     11, 15) \
    X(rB,     16, 20) \
    X(rc,     31, 31) \
    X(rD,      6, 10) \
    X(rS,      6, 10) \
    X(sh,     16, 20) \
    X(simm,   16, 31) \
    X(sr,     12, 15) \
    X(spr,    11, 20) \
    X(to,      6, 10) \
    X(tbr,    11, 20) \
    X(uimm,   16, 31) \
    X(w,      16, 16) \
    X(xo1,    21, 30) \
    X(xo2,    22, 30) \
    X(xo3,    25, 30) \
    X(xo4,    26, 30) \
    X(_6,      6,  6) \
    X(_6_10,   6, 10) \
    X(_9,      9,  9) \
    X(_9_10,   9, 10) \
    X(_11,    11, 11) \
    X(_11_15, 11, 15) \
    X(_14_15, 14, 15) \
    X(_15,    15, 15) \
    X(_16_20, 16, 20) \
    X(_16_29, 16, 29) \
    X(_20,    20, 20) \
    X(_20_26, 20, 26) \
    X(_21,    21, 21) \
    X(_21_25, 21, 25) \
    X(_30,    30, 30) \
    X(_31,    31, 31)
// clang-format on

// clang-format off
enum class InstructionField : uint32_t
{
    invalid,
#define INSTRUCTION_FIELD_ENUMERATOR(name, first, last) name,
    INSTRUCTION_BIT_FIELDS(INSTRUCTION_FIELD_ENUMERATOR)
#undef INSTRUCTION_FIELD_ENUMERATOR
    // Pseudo-fields: no bits in the word, named only in the table's lists.
    xer, xerSO, xerCA, fpscr1, fpscr2, fpscr3, fpscr4, fpscr,
    recordFlagA, recordFlagB, lr, ctr, reserve,
    count
};
// clang-format on

inline constexpr uint32_t fieldCount = static_cast<uint32_t>(InstructionField::count);

#define INSTRUCTION_FIELD_ONE(name, first, last) 1,
inline constexpr auto bitFieldCount =
    static_cast<uint32_t>(std::initializer_list<int>{INSTRUCTION_BIT_FIELDS(INSTRUCTION_FIELD_ONE)}.size());
#undef INSTRUCTION_FIELD_ONE
inline constexpr InstructionField lastBitField = static_cast<InstructionField>(bitFieldCount);
static_assert(bitFieldCount == 65);

struct FieldRange
{
    int32_t first;
    int32_t last;
};

// One row of the list above; row 0 stands for the invalid field.
struct BitFieldRow
{
    std::string_view name;
    FieldRange range;
};

// clang-format off
inline constexpr std::array<BitFieldRow, bitFieldCount + 1> bitFieldRows{{
    {"", {-1, -1}},
#define INSTRUCTION_FIELD_ROW(name, first, last) {#name, {first, last}},
    INSTRUCTION_BIT_FIELDS(INSTRUCTION_FIELD_ROW)
#undef INSTRUCTION_FIELD_ROW
}};
// clang-format on

// Indexed by InstructionField; (-1, -1) marks a field without bits.
inline constexpr std::array<FieldRange, fieldCount> fieldRanges = []
{
    std::array<FieldRange, fieldCount> ranges{};
    for (uint32_t index = 0; index < fieldCount; ++index)
    {
        ranges[index] = index < bitFieldRows.size() ? bitFieldRows[index].range : FieldRange{-1, -1};
    }
    return ranges;
}();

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
    return index < bitFieldRows.size() ? bitFieldRows[index].name : std::string_view{};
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
#define INSTRUCTION_FIELD_ACCESSOR(name, first, last) \
    constexpr uint32_t name() const { return get<InstructionField::name>(); }
    INSTRUCTION_BIT_FIELDS(INSTRUCTION_FIELD_ACCESSOR)
#undef INSTRUCTION_FIELD_ACCESSOR
    // clang-format on
};

using FieldAccessor = uint32_t (InstructionWord::*)() const;

// The accessor of each bit field, indexed by InstructionField (entry 0 is unused).
// clang-format off
inline constexpr std::array<FieldAccessor, bitFieldCount + 1> fieldAccessors{
    nullptr,
#define INSTRUCTION_FIELD_ACCESSOR_POINTER(name, first, last) &InstructionWord::name,
    INSTRUCTION_BIT_FIELDS(INSTRUCTION_FIELD_ACCESSOR_POINTER)
#undef INSTRUCTION_FIELD_ACCESSOR_POINTER
};
// clang-format on

// True when every accessor reads all ones back from the word that holds exactly
// its field's bits. The accessors above cannot fail it; one written by hand with
// other bits (a swapped spr, say) stops the build at the assertion below.
constexpr bool checkFieldLayout(std::span<const FieldAccessor> accessors)
{
    for (uint32_t index = 1; index < accessors.size(); ++index)
    {
        const auto field = static_cast<InstructionField>(index);
        if ((InstructionWord{fieldMask(field)}.*accessors[index])() != fieldValueMask(field))
        {
            return false;
        }
    }
    return true;
}
static_assert(checkFieldLayout(fieldAccessors), "an InstructionWord accessor reads other bits than its field's");

} // namespace cpuprobe
