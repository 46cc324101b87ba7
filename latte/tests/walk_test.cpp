#include "latte/walk.h"

#include "latte/encode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace latte
{
namespace
{

using encode::Alu;
using encode::AluCf;
using encode::Cf;
using encode::Export;
using encode::littleEndianBytes;
using encode::ProgramWords;

std::vector<uint64_t> visitedCfSlots(const std::vector<uint8_t>& bytes)
{
    std::vector<uint64_t> visited;
    walkCf(Program(bytes.data(), bytes.size()), [&](uint64_t index, const Slot&) { visited.push_back(index); });
    return visited;
}

TEST(CfWalk, StopsAtEndOfProgramOfPlainAndExportInstructionsOnly)
{
    // NOP, ALU clause with bit 21 set (COUNT 8), MEM_STREAM0 export with END_OF_PROGRAM, NOP.
    ProgramWords program;
    program.at(0, Cf{});
    program.at(1, AluCf{.count = 8});
    program.at(2, Export{.inst = ExportInst::MemStream0, .endOfProgram = true});
    program.at(3, Cf{});
    ASSERT_EQ(program.words[3] >> 21 & 1, 1u);
    EXPECT_EQ(visitedCfSlots(program.bytes()), (std::vector<uint64_t>{0, 1, 2}));
}

TEST(CfWalk, VisitsWholeSlotsOnly)
{
    auto bytes = littleEndianBytes({0, 0, 0, 0, 0});
    bytes.push_back(0xAA);
    EXPECT_EQ(visitedCfSlots(bytes), (std::vector<uint64_t>{0, 1}));
    EXPECT_TRUE(visitedCfSlots({}).empty());
}

// {offset, size, literal count} of every group the walk visits.
std::vector<std::vector<uint32_t>> groupsOf(const std::vector<uint32_t>& words, AluClause clause)
{
    auto bytes = littleEndianBytes(words);
    const Program program(bytes.data(), bytes.size());
    std::vector<std::vector<uint32_t>> groups;
    walkAluClause(program, clause,
                  [&](const AluGroup& group)
                  {
                      const uint32_t literals = groupLiteralCount(program, group);
                      groups.push_back({group.offset, group.size, literals});
                      return literals;
                  });
    return groups;
}

TEST(AluClauseWalk, GroupExtentAndLiteralSlots)
{
    // Group 0: five slots without LAST. Group 1: one MOV reading literal w (two
    // literal slots). Group 2: a MOV whose second source selects literal x.
    const auto literal = static_cast<uint32_t>(Selector::Literal);
    const auto mov = Op2Inst::Mov;
    ProgramWords program;
    program.at(0, {Alu{.op = mov}, Alu{.op = mov}, Alu{.op = mov}, Alu{.op = mov}, Alu{.op = mov}});
    program.at(5, Alu{.op = mov, .src0 = {.sel = literal, .chan = 3}, .last = true});
    program.literals(6, 1, 2);
    program.literals(7, 3, 4);
    program.at(8, Alu{.op = mov, .src1 = {.sel = literal}, .last = true});
    program.literals(9, 5, 0);
    const std::vector<uint32_t>& words = program.words;
    EXPECT_EQ(groupsOf(words, {0, 9}), (std::vector<std::vector<uint32_t>>{{0, 5, 0}, {5, 1, 4}, {8, 1, 1}}));
    // COUNT 4 ends the clause after the first group.
    EXPECT_EQ(groupsOf(words, {0, 4}), (std::vector<std::vector<uint32_t>>{{0, 5, 0}}));
}

TEST(AluClauseWalk, NeverLeavesTheProgram)
{
    // A clause that claims 128 slots in a program of three: the group ends at the
    // last slot inside, and the next group, outside, is never visited.
    const auto mov = Op2Inst::Mov;
    ProgramWords program;
    program.at(
        0, {Alu{.op = mov}, Alu{.op = mov}, Alu{.op = mov, .src0 = {.sel = static_cast<uint32_t>(Selector::Literal)}}});
    const std::vector<uint32_t>& words = program.words;
    EXPECT_EQ(groupsOf(words, {1, 127}), (std::vector<std::vector<uint32_t>>{{0, 2, 1}}));
    EXPECT_TRUE(groupsOf(words, {3, 127}).empty());
    EXPECT_TRUE(groupsOf(words, {0xFFFF, 127}).empty());

    auto bytes = littleEndianBytes(words);
    Program view(bytes.data(), bytes.size());
    AluGroup group;
    ASSERT_TRUE(findAluGroup(view, {2, 0}, 0, group));
    EXPECT_EQ(literalWord(view, group, 0), 0u); // slot 3 lies outside
}

TEST(ClauseSlotCount, CountsWhatTheClausesCoverInsideTheProgram)
{
    ProgramWords program;
    program.at(0, AluCf{.addr = 6, .count = 1});                   // slots 6 and 7
    program.at(1, AluCf{.addr = 7, .count = 127});                 // cut by the end of the program: slots 7 and 8 only
    program.at(2, AluCf{.addr = 0, .count = 0});                   // slot 0, although it is a CF slot too
    program.at(3, AluCf{.addr = 100, .count = 3});                 // outside: nothing
    program.at(4, Cf{.inst = CfInst::Tex, .addr = 5, .count = 2}); // 3 fetches of 2 slots from slot 5, cut after slot 8
    program.at(5, Cf{.endOfProgram = true});                       // NOP that ends the walk
    program.at(6, AluCf{.addr = 0, .count = 127});                 // never visited
    program.put(8, Slot{});                                        // the program holds 9 slots
    const std::vector<uint8_t> bytes = program.bytes();
    EXPECT_EQ(clauseSlotCount(Program(bytes.data(), bytes.size())), 2u + 2u + 1u + 0u + 4u);
}

TEST(FetchRead, NeedsWordsZeroToTwoInside)
{
    auto bytes = littleEndianBytes({0, 0, 10, 11, 12});
    Program program(bytes.data(), bytes.size());
    FetchWords words;
    ASSERT_TRUE(readFetch(program, {1, 0}, 0, words));
    EXPECT_EQ(words.word0, 10u);
    EXPECT_EQ(words.word2, 12u);
    EXPECT_FALSE(readFetch(program, {1, 7}, 1, words));
    EXPECT_FALSE(readFetch(program, {0xFFFFFFFF, 7}, 7, words));
}

TEST(ClassifySelector, EveryRangeAndItsEdges)
{
    struct Case
    {
        uint32_t sel;
        OperandKind kind;
        uint32_t index;
    };
    const Case cases[] = {
        {0, OperandKind::Gpr, 0},
        {127, OperandKind::Gpr, 127},
        {128, OperandKind::KcacheBank0, 0},
        {159, OperandKind::KcacheBank0, 31},
        {160, OperandKind::KcacheBank1, 0},
        {191, OperandKind::KcacheBank1, 31},
        {192, OperandKind::Unknown, 192},
        {243, OperandKind::Unknown, 243},
        {244, OperandKind::InlineConstant, 244},
        {252, OperandKind::InlineConstant, 252},
        {253, OperandKind::Literal, 253},
        {254, OperandKind::PreviousVector, 254},
        {255, OperandKind::PreviousScalar, 255},
        {256, OperandKind::ConstantFile, 0},
        {511, OperandKind::ConstantFile, 255},
    };
    for (const Case& c : cases)
    {
        const OperandSelector operand = classifySelector(c.sel);
        EXPECT_EQ(operand.kind, c.kind) << c.sel;
        EXPECT_EQ(operand.index, c.index) << c.sel;
    }
    // Only 248-252 stand for one 32-bit value; the double words do not.
    InlineConstantValue value;
    EXPECT_FALSE(inlineConstantValue(247, value));
    ASSERT_TRUE(inlineConstantValue(251, value));
    EXPECT_TRUE(value.integer);
    EXPECT_EQ(value.bits, 0xFFFFFFFFu);
    ASSERT_TRUE(inlineConstantValue(252, value));
    EXPECT_FALSE(value.integer);
    EXPECT_EQ(value.bits, 0x3F000000u);
    EXPECT_FALSE(inlineConstantValue(253, value));
}

Slot aluSlot(Op2Inst op, uint32_t chan)
{
    return encode::encode(Alu{.op = op, .dstChan = chan});
}

constexpr uint32_t unit(AluUnit u)
{
    return static_cast<uint32_t>(u);
}

TEST(AllocateAluUnit, FollowsTheOpcodeFlags)
{
    AluUnitSet used{};
    EXPECT_EQ(allocateAluUnit(used, aluSlot(Op2Inst::Mov, 0)), unit(AluUnit::X));       // x free
    EXPECT_EQ(allocateAluUnit(used, aluSlot(Op2Inst::Mov, 0)), unit(AluUnit::T));       // x taken
    EXPECT_EQ(allocateAluUnit(used, aluSlot(Op2Inst::Mova, 0)), unit(AluUnit::X));      // vector only: stays on x
    EXPECT_EQ(allocateAluUnit(used, aluSlot(Op2Inst::RecipIeee, 1)), unit(AluUnit::T)); // t only
    // OP2 93 has no entry: either kind.
    EXPECT_EQ(allocateAluUnit(used, encode::encode(Alu{.op = Op2Inst(93), .dstChan = 2})), unit(AluUnit::Z));
    EXPECT_EQ(allocateAluUnit(used, aluSlot(Op2Inst::AddInt, 2)), unit(AluUnit::T)); // may use t
    EXPECT_EQ(used, (AluUnitSet{true, false, true, false, true}));
}

} // namespace
} // namespace latte
