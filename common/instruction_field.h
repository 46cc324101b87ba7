// The named bit fields of a 32-bit PowerPC instruction word, and the
// pseudo-fields that stand for state an instruction uses without naming it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// Bit 0 is the most significant bit of the word (PowerPC numbering).
// clang-format off
enum class InstructionField : uint32_t
{
    invalid,
    aa, bd, bi, bo, crbA, crbB, crbD, crfD, crfS, crm,
    d, fm, frA, frB, frC, frD, frS, frc, i, imm,
    kcn, l, li, lk, mb, me, nb, oe, opcd, qd,
    qi, qw, rA, rB, rc, rD, rS, sh, simm, sr,
    spr, to, tbr, uimm, w, xo1, xo2, xo3, xo4, _6,
    _6_10, _9, _9_10, _11, _11_15, _14_15, _15, _16_20, _16_29, _20,
    _20_26, _21, _21_25, _30, _31,
    // Pseudo-fields: no bits in the word, named only in the table's lists.
    xer, xerSO, xerCA, fpscr1, fpscr2, fpscr3, fpscr4, fpscr,
    recordFlagA, recordFlagB, lr, ctr, reserve,
    count
};
// clang-format on

inline constexpr uint32_t fieldCount = static_cast<uint32_t>(InstructionField::count);
inline constexpr InstructionField lastBitField = InstructionField::_31;

struct FieldRange
{
    int32_t first;
    int32_t last;
};

// One row per field, indexed by InstructionField; (-1, -1) marks a field without bits.
// clang-format off
inline constexpr std::array<FieldRange, fieldCount> fieldRanges{{
    {-1, -1},                                                   // invalid
    {30, 30}, {16, 29}, {11, 15}, {6, 10},  {11, 15},           // aa bd bi bo crbA
    {16, 20}, {6, 10},  {6, 8},   {11, 13}, {12, 19},           // crbB crbD crfD crfS crm
    {16, 31}, {7, 14},  {11, 15}, {16, 20}, {21, 25},           // d fm frA frB frC
    {6, 10},  {6, 10},  {31, 31}, {17, 19}, {16, 19},           // frD frS frc i imm
    {6, 31},  {10, 10}, {6, 29},  {31, 31}, {21, 25},           // kcn l li lk mb
    {26, 30}, {16, 20}, {21, 21}, {0, 5},   {20, 31},           // me nb oe opcd qd
    {22, 24}, {21, 21}, {11, 15}, {16, 20}, {31, 31},           // qi qw rA rB rc
    {6, 10},  {6, 10},  {16, 20}, {16, 31}, {12, 15},           // rD rS sh simm sr
    {11, 20}, {6, 10},  {11, 20}, {16, 31}, {16, 16},           // spr to tbr uimm w
    {21, 30}, {22, 30}, {25, 30}, {26, 30}, {6, 6},             // xo1 xo2 xo3 xo4 _6
    {6, 10},  {9, 9},   {9, 10},  {11, 11}, {11, 15},           // _6_10 _9 _9_10 _11 _11_15
    {14, 15}, {15, 15}, {16, 20}, {16, 29}, {20, 20},           // _14_15 _15 _16_20 _16_29 _20
    {20, 26}, {21, 21}, {21, 25}, {30, 30}, {31, 31},           // _20_26 _21 _21_25 _30 _31
    {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, // xer xerSO xerCA fpscr1 fpscr2 fpscr3
    {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, // fpscr4 fpscr recordFlagA recordFlagB lr ctr
    {-1, -1},                                                   // reserve
}};
// clang-format on

constexpr bool fieldRangesAreComplete()
{
    for (uint32_t f = 1; f < fieldCount; ++f)
    {
        const FieldRange r = fieldRanges[f];
        const bool bitField = f <= static_cast<uint32_t>(lastBitField);
        if (bitField ? !(0 <= r.first && r.first <= r.last && r.last <= 31) : (r.first != -1 || r.last != -1))
        {
            return false;
        }
    }
    return fieldRanges[0].first == -1 && fieldRanges[0].last == -1;
}
static_assert(fieldRangesAreComplete(), "every field needs its row in fieldRanges");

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
std::string_view fieldName(InstructionField field);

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
    constexpr uint32_t aa() const { return get<InstructionField::aa>(); }
    constexpr uint32_t bd() const { return get<InstructionField::bd>(); }
    constexpr uint32_t bi() const { return get<InstructionField::bi>(); }
    constexpr uint32_t bo() const { return get<InstructionField::bo>(); }
    constexpr uint32_t crbA() const { return get<InstructionField::crbA>(); }
    constexpr uint32_t crbB() const { return get<InstructionField::crbB>(); }
    constexpr uint32_t crbD() const { return get<InstructionField::crbD>(); }
    constexpr uint32_t crfD() const { return get<InstructionField::crfD>(); }
    constexpr uint32_t crfS() const { return get<InstructionField::crfS>(); }
    constexpr uint32_t crm() const { return get<InstructionField::crm>(); }
    constexpr uint32_t d() const { return get<InstructionField::d>(); }
    constexpr uint32_t fm() const { return get<InstructionField::fm>(); }
    constexpr uint32_t frA() const { return get<InstructionField::frA>(); }
    constexpr uint32_t frB() const { return get<InstructionField::frB>(); }
    constexpr uint32_t frC() const { return get<InstructionField::frC>(); }
    constexpr uint32_t frD() const { return get<InstructionField::frD>(); }
    constexpr uint32_t frS() const { return get<InstructionField::frS>(); }
    constexpr uint32_t frc() const { return get<InstructionField::frc>(); }
    constexpr uint32_t i() const { return get<InstructionField::i>(); }
    constexpr uint32_t imm() const { return get<InstructionField::imm>(); }
    constexpr uint32_t kcn() const { return get<InstructionField::kcn>(); }
    constexpr uint32_t l() const { return get<InstructionField::l>(); }
    constexpr uint32_t li() const { return get<InstructionField::li>(); }
    constexpr uint32_t lk() const { return get<InstructionField::lk>(); }
    constexpr uint32_t mb() const { return get<InstructionField::mb>(); }
    constexpr uint32_t me() const { return get<InstructionField::me>(); }
    constexpr uint32_t nb() const { return get<InstructionField::nb>(); }
    constexpr uint32_t oe() const { return get<InstructionField::oe>(); }
    constexpr uint32_t opcd() const { return get<InstructionField::opcd>(); }
    constexpr uint32_t qd() const { return get<InstructionField::qd>(); }
    constexpr uint32_t qi() const { return get<InstructionField::qi>(); }
    constexpr uint32_t qw() const { return get<InstructionField::qw>(); }
    constexpr uint32_t rA() const { return get<InstructionField::rA>(); }
    constexpr uint32_t rB() const { return get<InstructionField::rB>(); }
    constexpr uint32_t rc() const { return get<InstructionField::rc>(); }
    constexpr uint32_t rD() const { return get<InstructionField::rD>(); }
    constexpr uint32_t rS() const { return get<InstructionField::rS>(); }
    constexpr uint32_t sh() const { return get<InstructionField::sh>(); }
    constexpr uint32_t simm() const { return get<InstructionField::simm>(); }
    constexpr uint32_t sr() const { return get<InstructionField::sr>(); }
    constexpr uint32_t spr() const { return get<InstructionField::spr>(); }
    constexpr uint32_t to() const { return get<InstructionField::to>(); }
    constexpr uint32_t tbr() const { return get<InstructionField::tbr>(); }
    constexpr uint32_t uimm() const { return get<InstructionField::uimm>(); }
    constexpr uint32_t w() const { return get<InstructionField::w>(); }
    constexpr uint32_t xo1() const { return get<InstructionField::xo1>(); }
    constexpr uint32_t xo2() const { return get<InstructionField::xo2>(); }
    constexpr uint32_t xo3() const { return get<InstructionField::xo3>(); }
    constexpr uint32_t xo4() const { return get<InstructionField::xo4>(); }
    constexpr uint32_t _6() const { return get<InstructionField::_6>(); }
    constexpr uint32_t _6_10() const { return get<InstructionField::_6_10>(); }
    constexpr uint32_t _9() const { return get<InstructionField::_9>(); }
    constexpr uint32_t _9_10() const { return get<InstructionField::_9_10>(); }
    constexpr uint32_t _11() const { return get<InstructionField::_11>(); }
    constexpr uint32_t _11_15() const { return get<InstructionField::_11_15>(); }
    constexpr uint32_t _14_15() const { return get<InstructionField::_14_15>(); }
    constexpr uint32_t _15() const { return get<InstructionField::_15>(); }
    constexpr uint32_t _16_20() const { return get<InstructionField::_16_20>(); }
    constexpr uint32_t _16_29() const { return get<InstructionField::_16_29>(); }
    constexpr uint32_t _20() const { return get<InstructionField::_20>(); }
    constexpr uint32_t _20_26() const { return get<InstructionField::_20_26>(); }
    constexpr uint32_t _21() const { return get<InstructionField::_21>(); }
    constexpr uint32_t _21_25() const { return get<InstructionField::_21_25>(); }
    constexpr uint32_t _30() const { return get<InstructionField::_30>(); }
    constexpr uint32_t _31() const { return get<InstructionField::_31>(); }
    // clang-format on
};

using FieldAccessor = uint32_t (InstructionWord::*)() const;

// The accessor of each bit field, indexed by InstructionField (entry 0 is unused).
extern const std::array<FieldAccessor, static_cast<uint32_t>(lastBitField) + 1> fieldAccessors;

// Reads every bit field back through its accessor from a word holding only that
// field's bits, and prints "name returned expected" for each that disagrees.
void checkFieldLayout();
void checkFieldLayout(std::span<const FieldAccessor> accessors);
