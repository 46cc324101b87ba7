#include "latte/walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace latte
{
namespace
{

std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
    {
        for (int i = 0; i < 4; ++i)
        {
            bytes.push_back(uint8_t(w >> (8 * i)));
        }
    }
    return bytes;
}

constexpr uint32_t eop = 1u << 21;
constexpr uint32_t last = 1u << 31;
constexpr uint32_t mov = 25u << 7;
constexpr uint32_t aluCfWord1(uint32_t count)
{
    return (2u << 28) | (8u << 26) | (count << 18);
}
constexpr uint32_t literalX = 253;              // src0 selects the literal, channel x
constexpr uint32_t literalW = 253 | (3u << 10); // src0, channel w

std::vector<uint64_t> visitedCfSlots(const std::vector<uint8_t>& bytes)
{
    std::vector<uint64_t> visited;
    walkCf(Program(bytes.data(), bytes.size()), [&](uint64_t index, const Slot&) { visited.push_back(index); });
    return visited;
}

TEST(CfWalk, StopsAtEndOfProgramOfPlainAndExportInstructionsOnly)
{
    // NOP, ALU clause with bit 21 set, MEM_STREAM0 export with END_OF_PROGRAM, NOP.
    auto bytes = bytesOf({0, 0, 0, aluCfWord1(0) | eop, 0, (1u << 28) | (32u << 23) | eop, 0, 0});
    EXPECT_EQ(visitedCfSlots(bytes), (std::vector<uint64_t>{0, 1, 2}));
}

TEST(CfWalk, VisitsWholeSlotsOnly)
{
    auto bytes = bytesOf({0, 0, 0, 0, 0});
    bytes.push_back(0xAA);
    EXPECT_EQ(visitedCfSlots(bytes), (std::vector<uint64_t>{0, 1}));
    EXPECT_TRUE(visitedCfSlots({}).empty());
}

// {offset, size, literal count} of every group the walk visits.
std::vector<std::vector<uint32_t>> groupsOf(const std::vector<uint32_t>& words, AluClause clause)
{
    auto bytes = bytesOf(words);
    std::vector<std::vector<uint32_t>> groups;
    walkAluClause(Program(bytes.data(), bytes.size()), clause,
                  [&](const AluGroup& group, uint32_t literals) {
                      groups.push_back({group.offset, group.size, literals});
                  });
    return groups;
}

TEST(AluClauseWalk, GroupExtentAndLiteralSlots)
{
    // Group 0: five slots without LAST. Group 1: one MOV reading literal w (two
    // literal slots). Group 2: a MOV whose second source selects literal x.
    std::vector<uint32_t> words = {0,
                                   mov,
                                   0,
                                   mov,
                                   0,
                                   mov,
                                   0,
                                   mov,
                                   0,
                                   mov, // group 0
                                   literalW | last,
                                   mov,
                                   1,
                                   2,
                                   3,
                                   4, // group 1 + 2 literal slots
                                   (253u << 13) | last,
                                   mov,
                                   5,
                                   0}; // group 2 + 1 literal slot
    EXPECT_EQ(groupsOf(words, {0, 9}), (std::vector<std::vector<uint32_t>>{{0, 5, 0}, {5, 1, 4}, {8, 1, 1}}));
    // COUNT 4 ends the clause after the first group.
    EXPECT_EQ(groupsOf(words, {0, 4}), (std::vector<std::vector<uint32_t>>{{0, 5, 0}}));
}

TEST(AluClauseWalk, NeverLeavesTheProgram)
{
    // A clause that claims 128 slots in a program of three: the group ends at the
    // last slot inside, and the next group, outside, is never visited.
    std::vector<uint32_t> words = {0, mov, 0, mov, literalX, mov};
    EXPECT_EQ(groupsOf(words, {1, 127}), (std::vector<std::vector<uint32_t>>{{0, 2, 1}}));
    EXPECT_TRUE(groupsOf(words, {3, 127}).empty());
    EXPECT_TRUE(groupsOf(words, {0xFFFF, 127}).empty());

    auto bytes = bytesOf(words);
    Program program(bytes.data(), bytes.size());
    AluGroup group;
    ASSERT_TRUE(findAluGroup(program, {2, 0}, 0, group));
    EXPECT_EQ(literalWord(program, group, 0), 0u); // slot 3 lies outside
}

TEST(ClauseSlotCount, CountsWhatTheClausesCoverInsideTheProgram)
{
    constexpr uint32_t tex = 1u << 23;
    // clang-format off
    const std::vector<uint32_t> words = {
        6, aluCfWord1(1),      // slots 6 and 7
        7, aluCfWord1(127),    // cut by the end of the program: slots 7 and 8 only
        0, aluCfWord1(0),      // slot 0, although it is a CF slot too
        100, aluCfWord1(3),    // outside: nothing
        5, tex | (2u << 10),   // 3 fetches of 2 slots from slot 5, cut after slot 8
        0, eop,                // NOP that ends the walk
        0, aluCfWord1(127),    // never visited
        0, 0, 0, 0,            // slots 7 and 8: the program holds 9 slots
    };
    // clang-format on
    const std::vector<uint8_t> bytes = bytesOf(words);
    EXPECT_EQ(clauseSlotCount(Program(bytes.data(), bytes.size())), 2u + 2u + 1u + 0u + 4u);
}

TEST(FetchRead, NeedsWordsZeroToTwoInside)
{
    auto bytes = bytesOf({0, 0, 10, 11, 12});
    Program program(bytes.data(), bytes.size());
    FetchWords words;
    ASSERT_TRUE(readFetch(program, {1, 0}, 0, words));
    EXPECT_EQ(words.word0, 10u);
    EXPECT_EQ(words.word2, 12u);
    EXPECT_FALSE(readFetch(program, {1, 7}, 1, words));
    EXPECT_FALSE(readFetch(program, {0xFFFFFFFF, 7}, 7, words));
}

constexpr Slot aluSlot(uint32_t opcode, uint32_t chan)
{
    return Slot{0, (opcode << 7) | (chan << 29)};
}

TEST(AllocateAluUnit, FollowsTheOpcodeFlags)
{
    AluUnitSet used{};
    EXPECT_EQ(allocateAluUnit(used, aluSlot(25, 0)), UnitX);  // MOV, x free
    EXPECT_EQ(allocateAluUnit(used, aluSlot(25, 0)), UnitT);  // MOV, x taken
    EXPECT_EQ(allocateAluUnit(used, aluSlot(21, 0)), UnitX);  // MOVA stays on x
    EXPECT_EQ(allocateAluUnit(used, aluSlot(102, 1)), UnitT); // RECIP_IEEE
    EXPECT_EQ(allocateAluUnit(used, aluSlot(93, 2)), UnitZ);  // no entry: either kind
    EXPECT_EQ(allocateAluUnit(used, aluSlot(52, 2)), UnitT);  // ADD_INT may use t
    EXPECT_EQ(used, (AluUnitSet{true, false, true, false, true}));
}

} // namespace
} // namespace latte
