#include "common/field_accessors.h"
#include "common/instruction_field.h"

#include <bit>
#include <gtest/gtest.h>
#include <utility>

using namespace cpuprobe;

namespace
{

using enum InstructionField;

// The masks of the 65 bit fields in enumeration order, as the field layout lists them.
constexpr uint32_t expectedMasks[] = {
    0x00000002, 0x0000FFFC, 0x001F0000, 0x03E00000, 0x001F0000, 0x0000F800, 0x03E00000, 0x03800000, 0x001C0000,
    0x000FF000, 0x0000FFFF, 0x01FE0000, 0x001F0000, 0x0000F800, 0x000007C0, 0x03E00000, 0x03E00000, 0x00000001,
    0x00007000, 0x0000F000, 0x03FFFFFF, 0x00200000, 0x03FFFFFC, 0x00000001, 0x000007C0, 0x0000003E, 0x0000F800,
    0x00000400, 0xFC000000, 0x00000FFF, 0x00000380, 0x00000400, 0x001F0000, 0x0000F800, 0x00000001, 0x03E00000,
    0x03E00000, 0x0000F800, 0x0000FFFF, 0x000F0000, 0x001FF800, 0x03E00000, 0x001FF800, 0x0000FFFF, 0x00008000,
    0x000007FE, 0x000003FE, 0x0000007E, 0x0000003E, 0x02000000, 0x03E00000, 0x00400000, 0x00600000, 0x00100000,
    0x001F0000, 0x00030000, 0x00010000, 0x0000F800, 0x0000FFFC, 0x00000800, 0x00000FE0, 0x00000400, 0x000007C0,
    0x00000002, 0x00000001,
};
static_assert(std::size(expectedMasks) == static_cast<size_t>(lastBitField));

// The printable names in enumeration order, values 1 to 65.
constexpr std::string_view expectedNames[] = {
    "aa",    "bd",  "bi",     "bo",     "crbA", "crbB",   "crbD",   "crfD", "crfS",   "crm", "d",      "fm",    "frA",
    "frB",   "frC", "frD",    "frS",    "frc",  "i",      "imm",    "kcn",  "l",      "li",  "lk",     "mb",    "me",
    "nb",    "oe",  "opcd",   "qd",     "qi",   "qw",     "rA",     "rB",   "rc",     "rD",  "rS",     "sh",    "simm",
    "sr",    "spr", "to",     "tbr",    "uimm", "w",      "xo1",    "xo2",  "xo3",    "xo4", "_6",     "_6_10", "_9",
    "_9_10", "_11", "_11_15", "_14_15", "_15",  "_16_20", "_16_29", "_20",  "_20_26", "_21", "_21_25", "_30",   "_31",
};
static_assert(std::size(expectedNames) == static_cast<size_t>(lastBitField));

// Range, width, shift, mask, reads and writes of every field, each against the
// listed mask alone: the mask's lowest set bit is the shift, its run of ones the width.
TEST(InstructionField, EveryFieldAgreesWithItsListedMask)
{
    for (uint32_t index = 1; index <= static_cast<uint32_t>(lastBitField); ++index)
    {
        const auto field = static_cast<InstructionField>(index);
        const uint32_t mask = expectedMasks[index - 1];
        const auto width = static_cast<uint32_t>(std::popcount(mask));
        const auto shift = static_cast<uint32_t>(std::countr_zero(mask));
        SCOPED_TRACE(std::string{expectedNames[index - 1]});
        EXPECT_EQ(fieldName(field), expectedNames[index - 1]);
        EXPECT_EQ(fieldRange(field).first, std::countl_zero(mask));
        EXPECT_EQ(fieldRange(field).last, 31 - std::countr_zero(mask));
        EXPECT_EQ(fieldWidth(field), width);
        EXPECT_EQ(fieldShift(field), shift);
        EXPECT_EQ(fieldMask(field), mask);
        EXPECT_EQ(writeField(0, field, 0xFFFFFFFF), mask);
        EXPECT_EQ(writeField(0xFFFFFFFF, field, 0), ~mask);
        EXPECT_EQ(readField(0xA5C3E10F, field), (0xA5C3E10F & mask) >> shift);
        EXPECT_EQ((InstructionWord{mask}.*fieldAccessors[index])(), mask >> shift);
        EXPECT_EQ(width, static_cast<uint32_t>(std::countr_one(mask >> shift)));
    }
}

TEST(InstructionField, PrimaryOpcodeBitsReadOnlyAsOpcd)
{
    const InstructionWord word{0xFC000000};
    EXPECT_EQ(word.opcd(), 63u);
    for (uint32_t index = 1; index <= static_cast<uint32_t>(lastBitField); ++index)
    {
        const auto field = static_cast<InstructionField>(index);
        if (field != opcd)
        {
            EXPECT_EQ((word.*fieldAccessors[index])(), 0u) << fieldName(field);
        }
    }
}

TEST(InstructionField, WritesReplaceOnlyTheFieldAndReadsStayRaw)
{
    // A signed -1 lands as the 16 low bits and reads back unsigned.
    const uint32_t simmWord = writeField(0x38830000, simm, static_cast<uint32_t>(-1));
    EXPECT_EQ(simmWord, 0x3883FFFFu);
    EXPECT_EQ(InstructionWord{simmWord}.simm(), 0xFFFFu);

    // spr is one ten-bit number: no exchange of its halves.
    EXPECT_EQ(writeField(0, spr, 8), 0x00004000u);
    EXPECT_EQ(InstructionWord{0x00004000}.spr(), 8u);

    // Bits above the width are dropped; neighbours keep their bits.
    EXPECT_EQ(writeField(0xFFFFFFFF, rA, 0x20), 0xFFE0FFFFu);
    EXPECT_EQ(writeField(0x7C000000, rD, 0x25), 0x7CA00000u);
    EXPECT_EQ(InstructionWord{0x0000FFFC}.bd(), 0x3FFFu);
    EXPECT_EQ(InstructionWord{0xFFFF8000}.d(), 0x8000u);
}

TEST(InstructionField, PseudoFieldsHaveNoBitsAndNoName)
{
    for (InstructionField field : {invalid, xer, xerSO, xerCA, fpscr1, fpscr2, fpscr3, fpscr4, fpscr, recordFlagA,
                                   recordFlagB, lr, ctr, reserve})
    {
        EXPECT_EQ(fieldRange(field).first, -1);
        EXPECT_EQ(fieldRange(field).last, -1);
        EXPECT_EQ(fieldMask(field), 0u);
        EXPECT_EQ(fieldName(field), "");
    }
    EXPECT_EQ(fieldName(aa), "aa");
    EXPECT_EQ(fieldName(_16_20), "_16_20");
    EXPECT_EQ(fieldName(_31), "_31");
}

// The layout check itself: an accessor that reads another field's bits fails it
// (spr and tbr share their bits, so swapping those two would pass, and harmlessly).
TEST(InstructionField, LayoutCheckRejectsAnAccessorOfOtherBits)
{
    const std::pair<InstructionField, FieldAccessor> swaps[] = {
        {rA, &InstructionWord::rB},
        {spr, &InstructionWord::sh},
    };
    for (const auto& [field, accessor] : swaps)
    {
        auto accessors = fieldAccessors;
        accessors[static_cast<uint32_t>(field)] = accessor;
        EXPECT_FALSE(checkFieldLayout(accessors)) << fieldName(field);
    }
}

} // namespace
