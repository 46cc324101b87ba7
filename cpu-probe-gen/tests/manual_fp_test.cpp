// The manual's floating-point answers that the host computes, case by case:
// each rounding mode on a halfway sum, overflow, a tiny result judged before
// rounding, the invalid operations, a conversion and the compares.
#include "common/instruction_table.h"
#include "cpu-probe-gen/manual_fp.h"

#include <algorithm>
#include <bit>
#include <gtest/gtest.h>

using namespace cpuprobe;

namespace
{

using enum InstructionField;
using ID = InstructionID;

struct Case
{
    const char* what;
    ID id;
    uint32_t fpscrIn;
    uint64_t a; // f1
    uint64_t b; // f2
    uint64_t c; // f3
    uint64_t result;
    uint32_t fpscr;
};

// Sources f1 (frA), f2 (frB), f3 (frC) as a row names them, the result in f4,
// the compares into cr2; with the record bit where the row has one.
TestCase makeCase(const Case& row)
{
    const InstructionInfo& info = instructionTable().row(row.id);
    uint32_t word = baseWord(info);
    for (const auto& [field, number] : {std::pair{frA, 1u}, {frB, 2u}, {frC, 3u}, {frD, 4u}, {crfD, 2u}})
    {
        const bool named = std::ranges::find(info.read, field) != info.read.end() ||
                           std::ranges::find(info.write, field) != info.write.end();
        if (named)
        {
            word = writeField(word, field, number);
        }
    }
    word = writeField(word, rc, 1);
    if (row.id == ID::fcmpu || row.id == ID::fcmpo)
    {
        word = writeField(word, rc, 0);
    }
    TestCase test;
    test.instr = word;
    test.input.aux1 = row.fpscrIn;
    test.input.fpr = {std::bit_cast<double>(row.a), std::bit_cast<double>(row.b), std::bit_cast<double>(row.c), 0.0};
    return test;
}

constexpr uint64_t one = 0x3FF0000000000000;
constexpr uint64_t halfUlp = 0x3CA0000000000000;
constexpr uint64_t largest = 0x7FEFFFFFFFFFFFFF;

// clang-format off
const Case cases[] = {
    {"1 + 2^-53 to nearest: even",   ID::fadd, 0, one, halfUlp, 0, one,                0x82024000},
    {"toward zero",                  ID::fadd, 1, one, halfUlp, 0, one,                0x82024001},
    {"toward +inf: FR",              ID::fadd, 2, one, halfUlp, 0, 0x3FF0000000000001, 0x82064002},
    {"toward -inf",                  ID::fadd, 3, one, halfUlp, 0, one,                0x82024003},
    {"overflow to nearest",          ID::fadd, 0, largest, largest, 0, 0x7FF0000000000000, 0x92025000},
    {"overflow toward zero",         ID::fadd, 1, largest, largest, 0, largest,        0x92024001},
    {"1 / 0",                        ID::fdiv, 0, one, 0, 0, 0x7FF0000000000000,       0x84005000},
    {"inf - inf",                    ID::fadd, 0, 0x7FF0000000000000, 0xFFF0000000000000, 0, 0x7FF8000000000000, 0xA0811000},
    {"0 / 0",                        ID::fdiv, 0, 0, 0x8000000000000000, 0, 0x7FF8000000000000, 0xA0211000},
    {"signalling NaN, quieted",      ID::fmul, 0, 0x7FF4000000000001, 0, one, 0x7FFC000000000001, 0xA1011000},
    {"frA's NaN before frB's",       ID::fsub, 0, 0xFFF8000000000002, 0x7FF8000000000003, 0, 0xFFF8000000000002, 0x00011000},
    {"fnmadd rounds, then negates",  ID::fnmadd, 2, halfUlp, one, one, 0xBFF0000000000001, 0x82068002},
    {"2^-150 to a single: tiny",     ID::frsp, 0, 0, 0x3690000000000000, 0, 0,         0x8A022000},
    {"toward +inf: single denormal", ID::frsp, 2, 0, 0x3690000000000000, 0, 0x36A0000000000000, 0x8A074002},
    {"fres of -0",                   ID::fres, 0, 0, 0x8000000000000000, 0, 0xFFF0000000000000, 0x84009000},
    {"fctiw 2.5 to nearest",         ID::fctiw, 0, 0, 0x4004000000000000, 0, 2,        0x82020000},
    {"fctiw 2.5 toward +inf",        ID::fctiw, 2, 0, 0x4004000000000000, 0, 3,        0x82060002},
    {"fctiw of 2^31",                ID::fctiw, 0, 0, 0x41E0000000000000, 0, 0x7FFFFFFF, 0xA0000100},
    {"fcmpu, unordered",             ID::fcmpu, 0, 0x7FF8000000000000, one, 0, 0,      0x00001000},
    {"fcmpo, unordered: VXVC",       ID::fcmpo, 0, 0x7FF8000000000000, one, 0, 0,      0xA0081000},
    {"fcmpu, -0 equals +0",          ID::fcmpu, 0, 0x8000000000000000, 0, 0, 0,        0x00002000},
};
// clang-format on

TEST(ManualFp, AnswersWhatTheManualDefines)
{
    for (const Case& row : cases)
    {
        const std::optional<ManualAnswer> answer = manualAnswer(makeCase(row));
        ASSERT_TRUE(answer) << row.what;
        if (answer->target >= 0)
        {
            EXPECT_EQ(answer->target, 3) << row.what;
            EXPECT_EQ(answer->result & answer->resultMask, row.result) << row.what;
        }
        EXPECT_EQ(answer->fpscr & answer->fpscrMask, row.fpscr & answer->fpscrMask) << row.what;
        if (row.id == ID::fcmpu || row.id == ID::fcmpo)
        {
            EXPECT_EQ(answer->cr, (answer->fpscr >> 12 & 0xF) << 20) << row.what; // cr2
        }
        else
        {
            EXPECT_EQ(answer->cr, (row.fpscr >> 28) << 24) << row.what; // cr1 of the record form
        }
    }
}

TEST(ManualFp, LeavesOutWhatItCannotCompute)
{
    TestCase enabled = makeCase({"", ID::fadd, 0x80, one, one, 0, 0, 0});
    TestCase single = makeCase({"", ID::fadds, 0, one, one, 0, 0, 0});
    TestCase estimate = makeCase({"", ID::fres, 0, 0, one, 0, 0, 0});
    EXPECT_FALSE(manualAnswer(enabled));
    EXPECT_FALSE(manualAnswer(single));
    EXPECT_FALSE(manualAnswer(estimate));
}

} // namespace
