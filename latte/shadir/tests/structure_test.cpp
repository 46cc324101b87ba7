// The block tree of buildBlocks and the PV/PS usage sets of scanGroupUse, seen
// through the listing that printBlocks writes.
#include "latte/shadir/builder.h"
#include "latte/shadir/listing.h"
#include "latte/shadir/structure.h"

#include "latte/encode.h"
#include "latte/shadir/tests/ir_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace latte::shadir::test
{
namespace
{
using namespace latte::encode;

// Assembles small programs slot by slot, decodes them with buildShader and compares the listing of
// the resulting block tree with the expected text. Control flow instructions sit in the low slots
// and the ALU and fetch instructions they address lie further up; the number at the start of a
// listed instruction is its control flow slot. A clause's count is one less than its number of
// instructions. The table of cases covers loops, conditionals and flow that does not pair up, and
// further tests cover the nesting limit and the sets of groups whose PV or PS results are read.
constexpr uint32_t x = 0, y = 1;

// The bytes stay in a local variable so that the pointer and the size come from the same vector
// and it outlives the call.
std::string listingOf(const ProgramWords& program)
{
    Shader shader;
    const std::vector<uint8_t> bytes = program.bytes();
    buildShader(bytes.data(), bytes.size(), shader);
    return listingText(shader.blocks);
}

// ---- The programs of the table below, one function each.

ProgramWords loopWithABreakAndAFetch()
{
    // The loop start names the slot after the LOOP_END, and the LOOP_END names the slot after the
    // start.
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::LoopStart, .addr = 4});
    // One clause instruction becomes several lines with its slot number: a PUSH, the MUL, a
    // conditional holding a LOOP_BREAK, and a POP. The count of 1 takes in the two instructions in
    // slots 8 and 9, which form one group because the second alone has the last bit.
    program.at(1, AluCf{.inst = AluCfInst::Break, .addr = 8, .count = 1});
    program.at(2, Cf{.inst = CfInst::Tex, .addr = 12, .count = 0});
    program.at(3, Cf{.inst = CfInst::LoopEnd, .addr = 1, .endOfProgram = true});
    program.at(8, {Alu{.op = Op2Inst::Mul, .dstChan = x}, Alu{.op = Op2Inst::PredSetgt, .dstChan = y, .last = true}});
    program.fetch(12, Fetch{.inst = TexInst::Sample});
    return program;
}

// An ALU_PUSH_BEFORE clause whose predicate decides the JUMP in slot 1; the
// clause goes on after the predicate for two more instructions.
ProgramWords conditionalProgram(uint32_t jumpAddr)
{
    // Slots 3 to 7 are left to the caller, who must place there whatever the jump address names.
    // The first clause fills slots 8 to 10 and the second one slot 11. The MOV in slot 12 belongs
    // to no clause unless the caller adds one, as jumpToAnElse does.
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::PushBefore, .addr = 8, .count = 2});
    program.at(1, Cf{.inst = CfInst::Jump, .addr = jumpAddr, .popCount = 1});
    program.at(2, AluCf{.inst = AluCfInst::Alu, .addr = 11, .count = 0});
    // The MOV shares the predicate's group and the ADD has a group of its own. Both are listed
    // inside the conditional, ahead of the MUL from the clause after the JUMP.
    program.at(8, {Alu{.op = Op2Inst::PredSetgt, .dstChan = x}, Alu{.op = Op2Inst::Mov, .dstChan = y, .last = true},
                   Alu{.op = Op2Inst::Add, .last = true}});
    program.at(11, Alu{.op = Op2Inst::Mul, .last = true});
    program.at(12, Alu{.op = Op2Inst::Mov, .last = true});
    return program;
}

// The JUMP names the ELSE in slot 3, so the first branch holds slot 2 and the second slot 4. The
// ELSE names slot 5, which puts the POP there outside both. JUMP and ELSE get no lines of their
// own, as the braces stand for them.
ProgramWords jumpToAnElse()
{
    ProgramWords program = conditionalProgram(3);
    program.at(3, Cf{.inst = CfInst::Else, .addr = 5, .popCount = 1});
    program.at(4, AluCf{.inst = AluCfInst::Alu, .addr = 12, .count = 0});
    program.at(5, Cf{.inst = CfInst::Pop, .popCount = 1});
    program.at(6, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    return program;
}

// The target in slot 3 is a POP, so there is no second branch. The conditional ends just before
// the target, and the POP is listed after it.
ProgramWords jumpToAnythingElse()
{
    ProgramWords program = conditionalProgram(3);
    program.at(3, Cf{.inst = CfInst::Pop, .popCount = 1});
    program.at(4, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    return program;
}

// A LOOP_END without a start, a JUMP and a LOOP_CONTINUE without a predicate,
// and a loop start without an end.
ProgramWords flowThatDoesNotPairUp()
{
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::LoopEnd});
    program.at(1, Cf{.inst = CfInst::Jump, .addr = 3});
    program.at(2, Cf{.inst = CfInst::LoopContinue});
    program.at(3, Cf{.inst = CfInst::LoopStartDx10});
    program.at(4, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    return program;
}

// The clause is a plain ALU one, so no PUSH is listed, yet its predicate becomes the condition of
// the LOOP_CONTINUE in the next slot. No instruction follows that could mark the end of the
// conditional.
ProgramWords continueAsTheLastInstruction()
{
    ProgramWords last;
    last.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 0});
    last.at(1, Cf{.inst = CfInst::LoopContinue, .endOfProgram = true});
    last.at(2, Alu{.op = Op2Inst::PredSete, .last = true});
    return last;
}

// A JUMP to an ELSE whose addr names no later instruction.
ProgramWords elseWithoutAnEnd()
{
    ProgramWords noEnd = conditionalProgram(3);
    // Address 1 lies before the ELSE itself and cannot end its branch, so the export in slot 4 is
    // listed inside the else part.
    noEnd.at(3, Cf{.inst = CfInst::Else, .addr = 1});
    noEnd.at(4, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    return noEnd;
}

// The conditional around the LOOP_CONTINUE ends at slot 3, where the loop ends too. It has to
// close first, or the braces in the listing would cross.
ProgramWords continueRightBeforeTheLoopEnd()
{
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::LoopStart, .addr = 4});
    program.at(1, AluCf{.inst = AluCfInst::Alu, .addr = 6, .count = 0});
    program.at(2, Cf{.inst = CfInst::LoopContinue});
    program.at(3, Cf{.inst = CfInst::LoopEnd, .addr = 1});
    program.at(4, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    program.at(6, Alu{.op = Op2Inst::PredSete, .last = true});
    return program;
}

// The two predicates stand in separate groups, and each one gets a conditional with a LOOP_BREAK
// of its own. The clause still has one PUSH before the first and one POP after the second.
ProgramWords breakClauseWithTwoPredicates()
{
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::LoopStart, .addr = 3});
    program.at(1, AluCf{.inst = AluCfInst::Break, .addr = 4, .count = 1});
    program.at(2, Cf{.inst = CfInst::LoopEnd, .addr = 1});
    program.at(3, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    program.at(4, {Alu{.op = Op2Inst::PredSetgt, .last = true}, Alu{.op = Op2Inst::PredSete, .last = true}});
    return program;
}

// The way compiled loops leave: a predicate guards a JUMP over a plain
// LOOP_BREAK. The break stays inside the JUMP's conditional and does not take
// the predicate left over from the first clause.
ProgramWords plainBreakGuardedByAJump()
{
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::LoopStartDx10, .addr = 6});
    program.at(1, AluCf{.inst = AluCfInst::Alu, .addr = 8, .count = 0});
    program.at(2, AluCf{.inst = AluCfInst::PushBefore, .addr = 9, .count = 0});
    // The target is the LOOP_END, so slots 4 and 5 form the body and the conditional closes just
    // before the loop does. The JUMP takes the predicate from slot 2, while the one from slot 1 is
    // listed as an ordinary instruction.
    program.at(3, Cf{.inst = CfInst::Jump, .addr = 6, .popCount = 1});
    program.at(4, Cf{.inst = CfInst::LoopBreak, .addr = 6});
    program.at(5, Cf{.inst = CfInst::Pop, .addr = 6, .popCount = 1});
    program.at(6, Cf{.inst = CfInst::LoopEnd, .addr = 1});
    program.at(7, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    program.at(8, Alu{.op = Op2Inst::PredSete, .last = true});
    program.at(9, Alu{.op = Op2Inst::PredSetgt, .last = true});
    return program;
}

// With address 1 the JUMP names its own slot. The conditional then holds just the rest of the
// predicate's clause, the MOV and the ADD, and the MUL from slot 2 falls outside it.
ProgramWords jumpToItself()
{
    ProgramWords program = conditionalProgram(1);
    program.at(3, Cf{.inst = CfInst::Pop, .popCount = 1});
    program.at(4, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    return program;
}

// The JUMP in slot 1 takes the second predicate, the one in slot 2 the first.
ProgramWords twoJumpsOnOneClause()
{
    // Taking the later predicate first makes the two conditionals nest. The one from slot 1 ends
    // at 3 and is empty; the one from slot 2 starts at the earlier predicate, ends at 4 and so
    // encloses the first along with the POP in slot 3.
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::PushBefore, .addr = 8, .count = 1});
    program.at(1, Cf{.inst = CfInst::Jump, .addr = 3, .popCount = 1});
    program.at(2, Cf{.inst = CfInst::Jump, .addr = 4, .popCount = 1});
    program.at(3, Cf{.inst = CfInst::Pop, .popCount = 1});
    program.at(4, Cf{.inst = CfInst::Pop, .popCount = 1});
    program.at(5, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    program.at(8,
               {Alu{.op = Op2Inst::PredSetgt, .dstChan = x}, Alu{.op = Op2Inst::PredSete, .dstChan = y, .last = true}});
    return program;
}

// A conditional in slots 0-6 with another in slots 2-`innerEnd`.
ProgramWords nestedConditionals(uint32_t innerEnd)
{
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::PushBefore, .addr = 8, .count = 0});
    program.at(1, Cf{.inst = CfInst::Jump, .addr = 6, .popCount = 1});
    program.at(2, AluCf{.inst = AluCfInst::PushBefore, .addr = 9, .count = 0});
    // The table uses two values. With 6 the POP in slot 5 is part of the inner conditional and
    // both end together; with 5 that POP lies between the two closing braces.
    program.at(3, Cf{.inst = CfInst::Jump, .addr = innerEnd, .popCount = 1});
    program.at(4, AluCf{.inst = AluCfInst::Alu, .addr = 10, .count = 0});
    program.at(5, Cf{.inst = CfInst::Pop, .popCount = 1});
    program.at(6, Cf{.inst = CfInst::Pop, .popCount = 1});
    program.at(7, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    program.at(8, Alu{.op = Op2Inst::PredSetgt, .last = true});
    program.at(9, Alu{.op = Op2Inst::PredSete, .last = true});
    program.at(10, Alu{.op = Op2Inst::Mul, .last = true});
    return program;
}

// The inner loop spans slots 1 to 3 and the outer one 0 to 4. The Continue clause is listed like a
// Break clause, with LOOP_CONTINUE in the conditional. The ElseAfter clause in slot 5 makes no
// conditional: its PUSH, predicate and ELSE are listed as plain instructions.
ProgramWords nestedLoopsAndAnElseAfterClause()
{
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::LoopStartDx10, .addr = 5});
    program.at(1, Cf{.inst = CfInst::LoopStart, .addr = 4});
    program.at(2, AluCf{.inst = AluCfInst::Continue, .addr = 8, .count = 0});
    program.at(3, Cf{.inst = CfInst::LoopEnd, .addr = 2});
    program.at(4, Cf{.inst = CfInst::LoopEnd, .addr = 1});
    program.at(5, AluCf{.inst = AluCfInst::ElseAfter, .addr = 9, .count = 0});
    program.at(6, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    program.at(8, Alu{.op = Op2Inst::PredSetgt, .last = true});
    program.at(9, Alu{.op = Op2Inst::PredSete, .last = true});
    return program;
}

struct BlocksCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    // A plain function pointer. A lambda converts to it as long as it captures nothing, which is
    // how a program with an argument gets into the table.
    ProgramWords (*program)();
    // Compared character by character, including the space before the line break after START_LOOP,
    // END_COND and END_LOOP.
    const char* listing;
};

// Each program and its whole listing.
const BlocksCase blocksCases[] = {
    {"LoopWithABreakAndAFetch", loopWithABreakAndAFetch,
     "while(true) { // START_LOOP \n"
     "1 PUSH\n"
     "1 MUL\n"
     "if(1 PRED_SETGT) {\n"
     "1 LOOP_BREAK\n"
     "} // END_COND \n"
     "1 POP\n"
     "2 SAMPLE\n"
     "} // END_LOOP \n"},
    {"JumpToAnElse", jumpToAnElse,
     "0 PUSH\n"
     "if(0 PRED_SETGT) {\n"
     "0 MOV\n"
     "0 ADD\n"
     "2 MUL\n"
     "} else {\n"
     "4 MOV\n"
     "} // END_COND \n"
     "5 POP\n"
     "6 EXP_DONE\n"},
    {"JumpToAnythingElseEndsTheConditionalThere", jumpToAnythingElse,
     "0 PUSH\n"
     "if(0 PRED_SETGT) {\n"
     "0 MOV\n"
     "0 ADD\n"
     "2 MUL\n"
     "} // END_COND \n"
     "3 POP\n"
     "4 EXP_DONE\n"},
    {"FlowThatDoesNotPairUpStaysPlain", flowThatDoesNotPairUp,
     "0 LOOP_END\n"
     "1 JUMP\n"
     "2 LOOP_CONTINUE\n"
     "3 LOOP_START_DX10\n"
     "4 EXP_DONE\n"},
    // Conditionals without an end run to the end of the program.
    {"ContinueAsTheLastInstruction", continueAsTheLastInstruction,
     "if(0 PRED_SETE) {\n"
     "1 LOOP_CONTINUE\n"
     "} // END_COND \n"},
    {"ElseWithoutAnEnd", elseWithoutAnEnd,
     "0 PUSH\n"
     "if(0 PRED_SETGT) {\n"
     "0 MOV\n"
     "0 ADD\n"
     "2 MUL\n"
     "} else {\n"
     "4 EXP_DONE\n"
     "} // END_COND \n"},
    {"ContinueRightBeforeTheLoopEnd", continueRightBeforeTheLoopEnd,
     "while(true) { // START_LOOP \n"
     "if(1 PRED_SETE) {\n"
     "2 LOOP_CONTINUE\n"
     "} // END_COND \n"
     "} // END_LOOP \n"
     "4 EXP_DONE\n"},
    {"BreakClauseWithTwoPredicates", breakClauseWithTwoPredicates,
     "while(true) { // START_LOOP \n"
     "1 PUSH\n"
     "if(1 PRED_SETGT) {\n"
     "1 LOOP_BREAK\n"
     "} // END_COND \n"
     "if(1 PRED_SETE) {\n"
     "1 LOOP_BREAK\n"
     "} // END_COND \n"
     "1 POP\n"
     "} // END_LOOP \n"
     "3 EXP_DONE\n"},
    {"PlainBreakGuardedByAJump", plainBreakGuardedByAJump,
     "while(true) { // START_LOOP \n"
     "1 PRED_SETE\n"
     "2 PUSH\n"
     "if(2 PRED_SETGT) {\n"
     "4 LOOP_BREAK\n"
     "5 POP\n"
     "} // END_COND \n"
     "} // END_LOOP \n"
     "7 EXP_DONE\n"},
    {"JumpToItself", jumpToItself,
     "0 PUSH\n"
     "if(0 PRED_SETGT) {\n"
     "0 MOV\n"
     "0 ADD\n"
     "} // END_COND \n"
     "2 MUL\n"
     "3 POP\n"
     "4 EXP_DONE\n"},
    {"TwoJumpsOnOneClauseInnerFirst", twoJumpsOnOneClause,
     "0 PUSH\n"
     "if(0 PRED_SETGT) {\n"
     "if(0 PRED_SETE) {\n"
     "} // END_COND \n"
     "3 POP\n"
     "} // END_COND \n"
     "4 POP\n"
     "5 EXP_DONE\n"},
    // Nested conditionals whose ends fall on one instruction close the inner
    // one first; the instructions after them are outside both, as they are
    // when the inner one ends a slot earlier.
    {"NestedConditionalsEndingTogether", [] { return nestedConditionals(6); },
     "0 PUSH\n"
     "if(0 PRED_SETGT) {\n"
     "2 PUSH\n"
     "if(2 PRED_SETE) {\n"
     "4 MUL\n"
     "5 POP\n"
     "} // END_COND \n"
     "} // END_COND \n"
     "6 POP\n"
     "7 EXP_DONE\n"},
    {"NestedConditionalsTheInnerEndingASlotEarlier", [] { return nestedConditionals(5); },
     "0 PUSH\n"
     "if(0 PRED_SETGT) {\n"
     "2 PUSH\n"
     "if(2 PRED_SETE) {\n"
     "4 MUL\n"
     "} // END_COND \n"
     "5 POP\n"
     "} // END_COND \n"
     "6 POP\n"
     "7 EXP_DONE\n"},
    {"NestedLoopsAndAnElseAfterClause", nestedLoopsAndAnElseAfterClause,
     "while(true) { // START_LOOP \n"
     "while(true) { // START_LOOP \n"
     "2 PUSH\n"
     "if(2 PRED_SETGT) {\n"
     "2 LOOP_CONTINUE\n"
     "} // END_COND \n"
     "2 POP\n"
     "} // END_LOOP \n"
     "} // END_LOOP \n"
     "5 PUSH\n"
     "5 PRED_SETE\n"
     "5 ELSE\n"
     "6 EXP_DONE\n"},
};

// One test for each row of the table; the program is built when its test runs and not while the
// table is set up.
class Blocks : public testing::TestWithParam<BlocksCase>
{
};

TEST_P(Blocks, ListTheTree)
{
    EXPECT_EQ(listingOf(GetParam().program()), GetParam().listing);
}

// The last argument replaces the running index in the test's name with the row's name, so adding a
// row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Programs, Blocks, testing::ValuesIn(blocksCases),
                         [](const testing::TestParamInfo<BlocksCase>& row) { return std::string{row.param.name}; });

std::string repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
    {
        text += line;
    }
    return text;
}

TEST(BlockLimits, NestingDeeperThanTheLimitStaysPlain)
{
    // 300 nested loops: the 44 innermost stay plain instructions.
    constexpr int levels = 300;
    // The depth up to which nested flow still turns into blocks. The number is repeated here on
    // purpose of comparison, so a different limit in buildBlocks needs a change here as well.
    constexpr int limit = 256;
    ProgramWords loops;
    std::string plainStarts;
    std::string plainEnds;
    // Starts fill slots 0 to 299 and ends 300 to 599. The loops share one address value, so it is
    // the order that pairs them: the end in slot 300 belongs to the start in slot 299.
    for (int i = 0; i < levels; ++i)
    {
        loops.at(uint64_t(i), Cf{.inst = CfInst::LoopStart});
        loops.at(uint64_t(levels) + uint64_t(i), Cf{.inst = CfInst::LoopEnd});
        // The loops beyond the limit are the innermost ones. Their starts are in slots 256 to 299
        // and their ends, which come first among the ends, in 300 to 343.
        plainStarts += i >= limit ? std::to_string(i) + " LOOP_START\n" : "";
        plainEnds += i < levels - limit ? std::to_string(levels + i) + " LOOP_END\n" : "";
    }
    loops.at(uint64_t{2} * levels, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    EXPECT_EQ(listingOf(loops), repeat("while(true) { // START_LOOP \n", limit) + plainStarts + plainEnds +
                                    repeat("} // END_LOOP \n", limit) + "600 EXP_DONE\n");

    // A conditional with an else branch at the limit: its predicate, JUMP and
    // ELSE stay plain too.
    ProgramWords conditional;
    // The loops use up the whole limit of 256. Their starts fill slots 0 to 255 and their ends 260
    // to 515, leaving slots 256 to 259 for the conditional in the middle.
    for (int i = 0; i < limit; ++i)
    {
        conditional.at(uint64_t(i), Cf{.inst = CfInst::LoopStart});
        conditional.at(uint64_t(limit) + 4 + uint64_t(i), Cf{.inst = CfInst::LoopEnd});
    }
    // The clause lies at slot 518, behind the export in slot 516. Both addresses follow from the
    // limit and move with it.
    conditional.at(limit, AluCf{.inst = AluCfInst::PushBefore, .addr = 2 * limit + 6, .count = 0});
    conditional.at(limit + 1, Cf{.inst = CfInst::Jump, .addr = limit + 2, .popCount = 1});
    conditional.at(limit + 2, Cf{.inst = CfInst::Else, .addr = limit + 3, .popCount = 1});
    conditional.at(limit + 3, Cf{.inst = CfInst::Pop, .popCount = 1});
    conditional.at(2 * limit + 4, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    conditional.at(2 * limit + 6, Alu{.op = Op2Inst::PredSetgt, .last = true});
    EXPECT_EQ(listingOf(conditional), repeat("while(true) { // START_LOOP \n", limit) +
                                          "256 PUSH\n256 PRED_SETGT\n257 JUMP\n258 ELSE\n259 POP\n" +
                                          repeat("} // END_LOOP \n", limit) + "516 EXP_DONE\n");

    // Very deep nesting is only a long listing.
    ProgramWords deep;
    // The program takes 100,000 slots. Nesting of this depth would make a stack overflow likely if
    // the depth of recursion followed the input.
    constexpr int deepLevels = 50000;
    for (int i = 0; i < deepLevels; ++i)
    {
        deep.at(uint64_t(i), Cf{.inst = CfInst::LoopStart});
        deep.at(uint64_t(deepLevels) + uint64_t(i), Cf{.inst = CfInst::LoopEnd});
    }
    const std::string listing = listingOf(deep);
    // Each instruction gives one line, whether it became a brace or stayed plain, and there is no
    // export at the end to add another.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2 * deepLevels);
    // A loop that became a block prints one opening brace and a plain LOOP_START prints none, so
    // the braces count the blocks.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '{'), limit);
}

TEST(GroupUse, PreviousResultsReadByTheNextGroup)
{
    ProgramWords program;
    // The count of 6 covers seven instructions in slots 4 to 10. The last bits split them into
    // three groups: slots 4 and 5, slot 6, and slots 7 to 10.
    program.at(0, AluCf{.inst = AluCfInst::PushBefore, .addr = 4, .count = 6});
    program.at(1, Cf{.inst = CfInst::Jump, .addr = 2, .popCount = 1});
    program.at(2, Cf{.inst = CfInst::Pop, .popCount = 1});
    program.at(3, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    // Group 0: PS of the group before the first; a PV read by a one-source MOV's
    // second source does not count.
    program.at(4,
               {Alu{.op = Op2Inst::Mov, .dstChan = x, .src0 = {.sel = sel(Selector::PreviousScalar)}},
                Alu{.op = Op2Inst::Mov, .dstChan = y, .src1 = {.sel = sel(Selector::PreviousVector)}, .last = true}});
    // Group 1: the condition reads PV of group 0.
    program.at(6,
               Alu{.op = Op2Inst::PredSetgt, .src0 = {.sel = sel(Selector::PreviousVector), .chan = y}, .last = true});
    // Group 2: a reduction member reads PS of group 1.
    for (uint32_t chan = 0; chan < 4; ++chan)
    {
        // The member on channel 2 alone reads PS, so the scan has to look into the units of a
        // reduction to find it. The last bit on channel 3 closes the group.
        program.at(7 + chan, Alu{.op = Op2Inst::Dot4,
                                 .dstChan = chan,
                                 .src1 = {.sel = chan == 2 ? sel(Selector::PreviousScalar) : 0},
                                 .last = chan == 3});
    }
    Shader shader;
    const std::vector<uint8_t> bytes = program.bytes();
    buildShader(bytes.data(), bytes.size(), shader);
    // The four DOT4 instructions show as one line because they were joined into a reduction. The
    // PUSH is listed after the group of the two MOVs and right before the condition.
    EXPECT_EQ(listingText(shader.blocks), "0 MOV\n"
                                          "0 MOV\n"
                                          "0 PUSH\n"
                                          "if(0 PRED_SETGT) {\n"
                                          "0 DOT4\n"
                                          "} // END_COND \n"
                                          "2 POP\n"
                                          "3 EXP_DONE\n");
    // The sets hold the group that made the result, one less than the group that reads it. The
    // condition in group 1 reads PV, which gives 0.
    EXPECT_EQ(groupsText(shader.pvUsedGroups), "0");
    // The MOV in group 0 gives -1, which is kept although no such group exists, and the reduction
    // in group 2 gives 1.
    EXPECT_EQ(groupsText(shader.psUsedGroups), "-1 1");
}

TEST(GroupUse, InstructionsOutsideTheTreeAreNotScanned)
{
    // buildBlocks and scanGroupUse on a hand-built shader: only what the tree
    // holds counts.
    Shader shader;
    // Only the fields that the scan and the listing depend on are set; the others keep their
    // defaults.
    auto alu = std::make_unique<AluInstruction>();
    alu->name = "MOV";
    alu->cfPC = 0;
    // A number other than 0 shows that the result is computed from this field and not from the
    // position in the code list: reading PV in group 7 marks group 6.
    alu->groupPC = 7;
    alu->numSrcs = 1;
    alu->srcs[0].kind = AluSourceKind::PreviousVector;
    shader.code.push_back(std::move(alu));
    // The instruction is in the code list, but the tree has not been built yet, so the scan finds
    // nothing.
    scanGroupUse(shader);
    EXPECT_TRUE(shader.pvUsedGroups.empty());
    // buildBlocks has to run before scanGroupUse, which sees the instruction once the tree holds
    // it.
    buildBlocks(shader);
    scanGroupUse(shader);
    EXPECT_EQ(groupsText(shader.pvUsedGroups), "6");
    EXPECT_EQ(listingText(shader.blocks), "0 MOV\n");
}

} // namespace
} // namespace latte::shadir::test
