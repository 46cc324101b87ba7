// The instruction list that buildShader makes, compared field by field as text.
#include "latte/shadir/builder.h"

#include "latte/encode.h"
#include "latte/shadir/tests/ir_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace latte::shadir::test
{
namespace
{
using namespace latte::encode;

// Checks the decoding half of the IR by encoding small programs and comparing the result as text.
// A case puts instructions at numbered 64-bit slots of a ProgramWords, passes it through build,
// and compares codeText with literal lines that start with the CF slot and the group number, or -1
// outside groups. Clause counts are encoded as one less than the number of slots or fetches, so
// `.count = 1` covers two. Some cases also check the listing and the PV and PS sets, which come
// from the block tree and not straight from the instruction list. Expected strings depend on the
// exact format of codeText, so a change there touches nearly the whole suite.
Shader build(const ProgramWords& program, size_t trimBytes = 0)
{
    Shader shader;
    std::vector<uint8_t> bytes = program.bytes();
    // Cuts the program in the middle of a slot or fetch when asked. `trimBytes` must not exceed
    // the encoded size, because the subtraction is unsigned and would wrap to a huge length.
    bytes.resize(bytes.size() - trimBytes);
    buildShader(bytes.data(), bytes.size(), shader);
    // The code blocks hold spans into `shader.placed`. Returning the shader by value keeps them
    // valid, since a moved vector keeps its storage. `bytes` dies here, so nothing in the shader
    // may point into it.
    return shader;
}

// Channel numbers as the encoder takes them, for destination channels, source channels and the
// choice of a literal word.
constexpr uint32_t x = 0, y = 1, z = 2, w = 3;

// A null pointer goes with size 0 here. The second program does have a CF slot, but a NOP makes no
// instruction, so the list, the tree, both sets and the listing stay empty just as for no program
// at all.
TEST(BuildShader, EmptyProgramsMakeNothing)
{
    Shader empty;
    buildShader(nullptr, 0, empty);
    EXPECT_TRUE(empty.code.empty() && empty.blocks.empty());

    ProgramWords nop;
    nop.at(0, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    nop.at(1, Cf{.inst = CfInst::LoopContinue}); // after the end: never read
    Shader shader = build(nop);
    EXPECT_EQ(codeText(shader), "");
    EXPECT_TRUE(shader.blocks.empty() && shader.pvUsedGroups.empty() && shader.psUsedGroups.empty());
    EXPECT_EQ(listingText(shader.blocks), "");
}

// Builds twice into one Shader. buildBlocks appends to `blocks` and scanGroupUse inserts into the
// sets, neither clearing them first, so anything left from the first program would show up in the
// second one's listing or sets.
TEST(BuildShader, ReplacesWhatTheShaderHeld)
{
    ProgramWords first;
    first.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 1});
    first.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    first.at(2, {Alu{.op = Op2Inst::Mov, .last = true},
                 Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::PreviousVector)}, .last = true}});
    Shader shader = build(first);
    // The second MOV is group 1 and reads PV, so the scan records group 1 - 1 = 0. This must hold
    // first, or the later check for empty sets would prove nothing.
    ASSERT_EQ(groupsText(shader.pvUsedGroups), "0");

    ProgramWords second;
    second.at(0, Cf{.inst = CfInst::LoopContinue, .endOfProgram = true});
    const std::vector<uint8_t> bytes = second.bytes();
    // Same Shader object as before, without clearing it here: replacing the old contents is the
    // callee's job.
    buildShader(bytes.data(), bytes.size(), shader);
    EXPECT_EQ(codeText(shader), "0 -1 CF LOOP_CONTINUE id=8 addr=0 pop=0 const=0 cond=0\n");
    // A continue with no predicate-setting instruction before it has nothing to pair with, so it
    // is listed as a plain line and not inside an `if`.
    EXPECT_EQ(listingText(shader.blocks), "0 LOOP_CONTINUE\n");
    EXPECT_TRUE(shader.pvUsedGroups.empty() && shader.psUsedGroups.empty());
}

// Slots 3, 5, 7 and 9 make no instruction, yet the others keep their own slot numbers, so the text
// jumps from 2 to 4. Those numbers must stay true slots because buildBlocks finds jump targets by
// comparing `cfPC` with `addr`. Slot 10 lies after the end of the program and is not read.
TEST(BuildShader, PlainCfInstructions)
{
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::LoopStartDx10, .addr = 5, .popCount = 1, .cfConst = 3, .cond = 2});
    program.at(1, Cf{.inst = CfInst::LoopBreak, .addr = 9, .popCount = 1, .cfConst = 2, .cond = 1});
    program.at(2, Cf{.inst = CfInst::LoopContinue, .popCount = 2});
    program.at(3, Cf{.inst = CfInst::Nop});
    program.at(4, Cf{.inst = CfInst::Jump, .addr = 7, .popCount = 1});
    program.at(5, Cf{.inst = CfInst::CallFs});
    program.at(6, Cf{.inst = CfInst::Return});
    // Unlike an ALU opcode without a table entry, which is kept under a made-up name, a CF
    // instruction without one is dropped.
    program.at(7, Cf{.inst = CfInst(30)}); // no name
    program.at(8, Cf{.inst = CfInst::LoopEnd, .addr = 1});
    program.at(9, Cf{.inst = CfInst::EndProgram, .endOfProgram = true});
    program.at(10, Cf{.inst = CfInst::LoopStart});
    EXPECT_EQ(codeText(build(program)), "0 -1 CF LOOP_START_DX10 id=6 addr=5 pop=1 const=3 cond=2\n"
                                        "1 -1 CF LOOP_BREAK id=9 addr=9 pop=1 const=2 cond=1\n"
                                        "2 -1 CF LOOP_CONTINUE id=8 addr=0 pop=2 const=0 cond=0\n"
                                        "4 -1 CF JUMP id=10 addr=7 pop=1 const=0 cond=0\n"
                                        "6 -1 CF RETURN id=20 addr=0 pop=0 const=0 cond=0\n"
                                        "8 -1 CF LOOP_END id=5 addr=1 pop=0 const=0 cond=0\n");
}

// Covers the fields that are converted on the way in. The position export's array base 61 becomes
// 1, while the parameter export keeps its 5. Export selectors {3, 2, 1, 0} print as `wzyx`.
TEST(BuildShader, ExportsAndFetches)
{
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::Tex, .addr = 6, .count = 1});
    program.at(1, Export{.inst = ExportInst::Exp,
                         .type = ExportType::Position,
                         .arrayBase = 61,
                         .rwGpr = 2,
                         .indexGpr = 5,
                         .elemSize = 3,
                         .wholeQuadMode = true,
                         .barrier = true});
    program.at(2, Export{.inst = ExportInst::Exp, .type = ExportType::Param, .arrayBase = 5});
    program.at(3, Export{.inst = ExportInst::MemStream0, .rwGpr = 9}); // walked over
    program.at(4, Export{.inst = ExportInst::ExpDone, .sel = {3, 2, 1, 0}, .endOfProgram = true});
    // The signed fields are narrower than a byte and must be sign-extended. The offsets have 5
    // bits, so 0x1F is -1, 0x0F is 15 and 0x10 is -16; the LOD bias has 7, so 0x7F is -1. In
    // `dstSel`, 4 writes the constant 0 and 7 masks the channel, hence `xy0m`.
    program.fetch(6, Fetch{.inst = TexInst::SampleC,
                           .dstGpr = 2,
                           .dstSel = {0, 1, 4, 7},
                           .srcGpr = 1,
                           .srcSel = {1, 0, 3, 2},
                           .resourceId = 3,
                           .samplerId = 2,
                           .offset = {0x1F, 0x0F, 0x10},
                           .lodBias = 0x7F,
                           .coordType = {1, 0, 1, 0},
                           .bcFracMode = true,
                           .fetchWholeQuad = true});
    // Belongs to the same clause, whose count of 1 means two fetches, the second starting two
    // slots after the first. In a texture clause a VTX_FETCH leaves no instruction.
    program.fetch(8, Fetch{.inst = TexInst::VtxFetch});
    EXPECT_EQ(codeText(build(program)),
              "0 0 TEX SAMPLE_C id=24 res=3 samp=2 R2.xy0m = R1.yxwz lod=-1 off=-1,15,-16 coord=1010 frac=1 wq=1\n"
              "1 -1 EXPORT EXP id=39 type=1 base=1 R2.xyzw index=5 elem=3 wqm=1 barrier=1\n"
              "2 -1 EXPORT EXP id=39 type=2 base=5 R0.xyzw index=0 elem=0 wqm=0 barrier=0\n"
              "4 -1 EXPORT EXP_DONE id=40 type=0 base=0 R0.wzyx index=0 elem=0 wqm=0 barrier=0\n");
}

TEST(BuildShader, AluFieldsAndSources)
{
    ProgramWords program;
    // Eight slots, 2 to 9. The literal slot at 5 counts towards the clause length, so leaving it
    // out would cut off the last group.
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 7});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    // Group 0: three instructions and one literal slot (channel y is the highest used).
    program.at(2, Alu{.op = Op2Inst::Add,
                      .dstGpr = 3,
                      .dstChan = x,
                      .src0 = {.sel = 1, .chan = y, .neg = true, .abs = true},
                      .src1 = {.sel = sel(Selector::KcacheBank0) + 5, .chan = w, .rel = true},
                      .writeMask = false,
                      .indexMode = 4,
                      .predSel = 2,
                      .omod = 1,
                      .clamp = true,
                      .updateExecuteMask = true,
                      .updatePred = true});
    // An op3 instruction shows the default write mask, output modifier and predicate flags, and
    // its `id` is a key of the op3 table. The third source takes literal channel y, the second
    // word stored at slot 5, and keeps its negation beside the raw bits.
    program.at(3, Alu{.op = Op3Inst::Muladd,
                      .dstGpr = 4,
                      .dstChan = y,
                      .src0 = {.sel = sel(Selector::KcacheBank1) + 2},
                      .src1 = {.sel = sel(Selector::ConstantFile) + 10, .chan = z},
                      .src2 = {.sel = sel(Selector::Literal), .chan = y, .neg = true}});
    // Runs in the t unit, 4, although its destination channel z is free in this group, so `unit`
    // can't be taken from `dstChan`. Its source is typed unsigned and its result float. Selector
    // 200 is still decoded as a second source even though the opcode reads one.
    program.at(4, Alu{.op = Op2Inst::UintToFlt,
                      .dstGpr = 5,
                      .dstChan = z,
                      .src0 = {.sel = 7, .chan = w},
                      .src1 = {.sel = 200},
                      .last = true});
    // Literal words come in pairs per slot: the first is channel x, the second y. The MULADD above
    // picks y, so its source must print 40490FDB and not the first word.
    program.literals(5, 0x3F800000, 0x40490FDB);
    // Group 1: PV and PS of group 0.
    program.at(6, Alu{.op = Op2Inst::AddInt,
                      .src0 = {.sel = sel(Selector::PreviousVector)},
                      .src1 = {.sel = sel(Selector::PreviousScalar)},
                      .last = true});
    // Groups 2 to 4: the inline constants and selectors that name nothing.
    program.at(7, Alu{.op = Op3Inst::CndgeInt,
                      .dstGpr = 2,
                      .dstChan = w,
                      .src0 = {.sel = sel(Selector::Int1)},
                      .src1 = {.sel = sel(Selector::IntMinus1)},
                      .src2 = {.sel = sel(Selector::Float05)},
                      .last = true});
    // Two inline constants, printed as raw bits: 1.0 is 3F800000 and 0.0 is 00000000. MOV reads
    // one source (`n=1`), but both source fields are decoded and compared.
    program.at(8, Alu{.op = Op2Inst::Mov,
                      .src0 = {.sel = sel(Selector::Float1)},
                      .src1 = {.sel = sel(Selector::Float0)},
                      .last = true});
    // 247 and 192 are the two ends of the range that names no operand. The selector itself is
    // kept, so it prints as `?247` and `?192`.
    program.at(9, Alu{.op = Op2Inst::Mov, .src0 = {.sel = 247, .chan = z}, .src1 = {.sel = 192}, .last = true});
    EXPECT_EQ(codeText(build(program)),
              "0 0 ALU ADD id=0 unit=0 op2 n=2 R3.x:f clamp=1 pred=2 omod=1 uem=1 up=1 wm=0 red=0 : -|R1.y|:f, "
              "KC0[5].w[4]:f\n"
              "0 0 ALU MULADD id=16 unit=1 op3 n=3 R4.y:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : KC1[2].x:f, "
              "C10.z:f, -L40490FDB.y:f\n"
              "0 0 ALU UINT_TO_FLT id=109 unit=4 op2 n=1 R5.z:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R7.w:u, "
              "?200.x:f\n"
              "0 1 ALU ADD_INT id=52 unit=0 op2 n=2 R0.x:i clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : PV0.x:i, "
              "PS0.x:i\n"
              "0 2 ALU CNDGE_INT id=30 unit=3 op3 n=3 R2.w:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : "
              "I00000001.x:i, IFFFFFFFF.x:i, F3F000000.x:i\n"
              "0 3 ALU MOV id=25 unit=0 op2 n=1 R0.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : F3F800000.x:f, "
              "F00000000.x:f\n"
              "0 4 ALU MOV id=25 unit=0 op2 n=1 R0.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : ?247.z:f, "
              "?192.x:f\n");
}

// The number is kept in `id` and in the name, and the source count is 0. The source fields are
// decoded all the same, but the PV and PS scan stops at `numSrcs`, so a read by such an
// instruction would not enter the sets.
TEST(BuildShader, OpcodesWithoutAnEntryKeepTheirNumber)
{
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 1});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    program.at(2, Alu{.op = Op2Inst(93), .dstChan = x, .src0 = {.sel = 4}});
    program.at(3, Alu{.op = Op3Inst(27), .dstChan = y, .last = true});
    Shader shader = build(program);
    EXPECT_EQ(codeText(shader),
              "0 0 ALU __UNK_OP2(93)__ id=93 unit=0 op2 n=0 R0.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : "
              "R4.x:f, R0.x:f\n"
              "0 0 ALU __UNK_OP3(27)__ id=27 unit=1 op3 n=0 R0.y:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : "
              "R0.x:f, R0.x:f, R0.x:f\n");
    // Neither instruction counts as a predicate setter, so both stay plain lines in a single code
    // block.
    EXPECT_EQ(listingText(shader.blocks), "0 __UNK_OP2(93)__\n0 __UNK_OP3(27)__\n");
}

// The names of `shader.code`, with the pop count of every CF instruction.
std::string flowText(const Shader& shader)
{
    std::string text;
    for (const auto& insn : shader.code)
    {
        // The separator goes in front of a name unless the text is still empty, so the result has
        // no trailing space to allow for in the expected strings.
        text += text.empty() ? "" : " ";
        text += insn->name;
        if (insn->type == InstructionType::Cf)
        {
            // The cast is valid because `type` is Cf. The pop count is what tells POP(1) from
            // POP(2), and PUSH(0) from an instruction that pops.
            text += fmt::format("({})", static_cast<const CfInstruction&>(*insn).popCount);
        }
    }
    return text;
}

// One row of the clause table below: an ALU clause variant and the flow it should produce.
struct ClauseCase
{
    // Used as the test name suffix, so it must be unique among the rows and made of letters and
    // digits.
    const char* name;
    AluCfInst aluCf;
    // Expected flowText, in instruction order.
    const char* flow;
};

// Empty fixture that carries the row; the body below runs once per row.
class InsertedFlow : public ::testing::TestWithParam<ClauseCase>
{
};

// A clause with a MOV and two predicate-setting instructions, the second in the second group.
TEST_P(InsertedFlow, FollowsTheClauseVariant)
{
    ProgramWords program;
    // Three slots in two groups: MOV and PRED_SETGT form group 0, PRED_SETE group 1. The leading
    // MOV shows whether a PUSH goes before the clause or just before the predicate setter.
    program.at(0, AluCf{.inst = GetParam().aluCf, .addr = 2, .count = 2});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    program.at(2, {Alu{.op = Op2Inst::Mov, .dstChan = x}, Alu{.op = Op2Inst::PredSetgt, .dstChan = y, .last = true},
                   Alu{.op = Op2Inst::PredSete, .dstChan = x, .last = true}});
    EXPECT_EQ(flowText(build(program)), GetParam().flow);
}

// The variants differ in where they insert. PushBefore puts one PUSH before the first setter and
// none before the second. Continue and Break push once ahead of the whole clause, follow both
// setters with a LOOP_CONTINUE or LOOP_BREAK, and pop once at the end. ElseAfter wraps both
// setters in their own PUSH and ELSE. Ext adds nothing.
INSTANTIATE_TEST_SUITE_P(
    AluClauses, InsertedFlow,
    ::testing::ValuesIn(std::vector<ClauseCase>{
        {"Alu", AluCfInst::Alu, "MOV PRED_SETGT PRED_SETE"},
        {"AluPushBefore", AluCfInst::PushBefore, "MOV PUSH(0) PRED_SETGT PRED_SETE"},
        {"AluPopAfter", AluCfInst::PopAfter, "MOV PRED_SETGT PRED_SETE POP(1)"},
        {"AluPop2After", AluCfInst::Pop2After, "MOV PRED_SETGT PRED_SETE POP(2)"},
        {"AluExt", AluCfInst::Ext, "MOV PRED_SETGT PRED_SETE"},
        {"AluContinue", AluCfInst::Continue,
         "PUSH(0) MOV PRED_SETGT LOOP_CONTINUE(1) PRED_SETE LOOP_CONTINUE(1) POP(1)"},
        {"AluBreak", AluCfInst::Break, "PUSH(0) MOV PRED_SETGT LOOP_BREAK(1) PRED_SETE LOOP_BREAK(1) POP(1)"},
        {"AluElseAfter", AluCfInst::ElseAfter, "MOV PUSH(0) PRED_SETGT ELSE(1) PUSH(0) PRED_SETE ELSE(1)"},
    }),
    [](const ::testing::TestParamInfo<ClauseCase>& row) { return std::string(row.param.name); });

// The break must come directly after its setter, even in mid-group. Here the list is PUSH, MOV,
// PRED_SETGT, LOOP_BREAK, MOV, POP at positions 0 to 5. buildBlocks opens a conditional at 2 and
// ends it at 3 + 1 = 4, so it holds just the break, and the second MOV runs outside it. Were the
// break placed after that MOV, the MOV would become conditional too. Inserted instructions carry
// the clause's slot but group -1.
TEST(BuildShader, AluBreakWithItsPredicateInTheSecondGroup)
{
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::Break, .addr = 2, .count = 2});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    program.at(2,
               {Alu{.op = Op2Inst::Mov, .dstGpr = 1, .last = true},
                Alu{.op = Op2Inst::PredSetgt, .dstChan = x, .src0 = {.sel = 1}, .src1 = {.sel = sel(Selector::Float0)}},
                Alu{.op = Op2Inst::Mov, .dstGpr = 2, .dstChan = y, .last = true}});
    EXPECT_EQ(codeText(build(program)),
              "0 -1 CF PUSH id=11 addr=0 pop=0 const=0 cond=0\n"
              "0 0 ALU MOV id=25 unit=0 op2 n=1 R1.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R0.x:f, R0.x:f\n"
              "0 1 ALU PRED_SETGT id=33 unit=0 op2 n=2 R0.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R1.x:f, "
              "F00000000.x:f\n"
              "0 -1 CF LOOP_BREAK id=9 addr=0 pop=1 const=0 cond=0\n"
              "0 1 ALU MOV id=25 unit=1 op2 n=1 R2.y:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R0.x:f, R0.x:f\n"
              "0 -1 CF POP id=14 addr=0 pop=1 const=0 cond=0\n");
}

// A group with a reduction opcode folds its x to w slots into one AluReductionInstruction, which
// owns them, so they appear indented and not as entries of `code`.
TEST(BuildShader, ReductionsTakeTheVectorSlotsOfTheirGroup)
{
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 7});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    // Group 0: DOT4 on x to w, then a transcendental on t.
    for (uint32_t chan = 0; chan < 4; ++chan)
    {
        // Destination and source channels follow the loop, so the four members differ and a
        // swapped unit would show. None of them is marked last, which leaves the group open for
        // the t slot.
        program.at(2 + chan, Alu{.op = Op2Inst::Dot4,
                                 .dstChan = chan,
                                 .src0 = {.sel = 1, .chan = chan},
                                 .src1 = {.sel = 2, .chan = chan}});
    }
    // The t unit is not part of the reduction: this stays an entry of its own after it, with
    // `red=0`, and closes group 0.
    program.at(6, Alu{.op = Op2Inst::RecipIeee, .dstGpr = 4, .src0 = {.sel = 3}, .last = true});
    // Group 1: MAX4 on x and y, a MOV on w that joins it, nothing on z.
    program.at(7, {Alu{.op = Op2Inst::Max4, .dstChan = x, .src0 = {.sel = 5}}, Alu{.op = Op2Inst::Max4, .dstChan = y},
                   Alu{.op = Op2Inst::Mov, .dstGpr = 6, .dstChan = w, .last = true}});
    EXPECT_EQ(
        codeText(build(program)),
        "0 0 REDUCTION DOT4 id=80\n"
        "  0 0 ALU DOT4 id=80 unit=0 op2 n=2 R0.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=1 : R1.x:f, R2.x:f\n"
        "  0 0 ALU DOT4 id=80 unit=1 op2 n=2 R0.y:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=1 : R1.y:f, R2.y:f\n"
        "  0 0 ALU DOT4 id=80 unit=2 op2 n=2 R0.z:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=1 : R1.z:f, R2.z:f\n"
        "  0 0 ALU DOT4 id=80 unit=3 op2 n=2 R0.w:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=1 : R1.w:f, R2.w:f\n"
        "0 0 ALU RECIP_IEEE id=102 unit=4 op2 n=1 R4.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R3.x:f, "
        "R0.x:f\n"
        "0 1 REDUCTION MAX4 id=83\n"
        "  0 1 ALU MAX4 id=83 unit=0 op2 n=2 R0.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=1 : R5.x:f, R0.x:f\n"
        "  0 1 ALU MAX4 id=83 unit=1 op2 n=2 R0.y:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=1 : R0.x:f, R0.x:f\n"
        "  -\n"
        "  0 1 ALU MOV id=25 unit=3 op2 n=1 R6.w:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=1 : R0.x:f, R0.x:f\n");
}

// A NOP makes no instruction, but its slot takes a unit and its literal words
// belong to the group, as in the disassembly: the words are never decoded as
// instructions.
TEST(BuildShader, NopSlotsTakeAUnitAndKeepTheirLiterals)
{
    ProgramWords program;
    // Seven slots, 2 to 8, three of them literals.
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 6});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    // Group 0: a NOP on x with a literal in channel z, so the MOV goes to t and
    // two literal slots follow.
    program.at(2, {Alu{.op = Op2Inst::Nop, .dstChan = x, .src0 = {.sel = sel(Selector::Literal), .chan = z}},
                   Alu{.op = Op2Inst::Mov, .dstGpr = 5, .dstChan = x, .src0 = {.sel = 1}, .last = true}});
    // Literal words that would decode as an ADD and a MOV if taken for instructions.
    program.literals(4, 0x00000000, 0x00000000);
    // If the NOP's literal were ignored, decoding would go on in these slots and later group
    // numbers would shift.
    program.literals(5, 0x800000FD, 0x00000D10);
    program.at(6, Alu{.op = Op2Inst::Mov,
                      .dstGpr = 2,
                      .dstChan = y,
                      .src0 = {.sel = sel(Selector::Literal), .chan = x},
                      .last = true});
    // Channel x alone still takes a whole slot, so the next group starts at 8 and not in the
    // second word here.
    program.literals(7, 0x3F800000, 0);
    program.at(8, Alu{.op = Op2Inst::Mov, .dstGpr = 3, .last = true});
    EXPECT_EQ(codeText(build(program)),
              "0 0 ALU MOV id=25 unit=4 op2 n=1 R5.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R1.x:f, R0.x:f\n"
              "0 1 ALU MOV id=25 unit=1 op2 n=1 R2.y:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : L3F800000.x:f, "
              "R0.x:f\n"
              "0 2 ALU MOV id=25 unit=0 op2 n=1 R3.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R0.x:f, R0.x:f\n");
}

// The numbers run on across clauses: groups 0 and 1, fetches 2 and 3, then group 4. The VTX_FETCH
// makes no instruction but uses up number 2, so SAMPLE is 3. Exports take no number.
TEST(BuildShader, AluGroupsAndFetchesShareOneNumbering)
{
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 4, .count = 1});
    program.at(1, Cf{.inst = CfInst::Tex, .addr = 6, .count = 1});
    program.at(2, AluCf{.inst = AluCfInst::Alu, .addr = 10, .count = 0});
    program.at(3, Export{.inst = ExportInst::ExpDone, .endOfProgram = true});
    program.at(
        4, {Alu{.op = Op2Inst::Mov, .dstGpr = 1, .last = true}, Alu{.op = Op2Inst::Mov, .dstGpr = 2, .last = true}});
    program.fetch(6, Fetch{.inst = TexInst::VtxFetch});
    program.fetch(8, Fetch{.inst = TexInst::Sample, .dstGpr = 3});
    // PV and PS name the preceding number, 4 - 1 = 3, although that number went to a fetch. The
    // sets checked below record the same 3.
    program.at(10, Alu{.op = Op2Inst::Add,
                       .src0 = {.sel = sel(Selector::PreviousVector)},
                       .src1 = {.sel = sel(Selector::PreviousScalar)},
                       .last = true});
    Shader shader = build(program);
    EXPECT_EQ(codeText(shader),
              "0 0 ALU MOV id=25 unit=0 op2 n=1 R1.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R0.x:f, R0.x:f\n"
              "0 1 ALU MOV id=25 unit=0 op2 n=1 R2.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R0.x:f, R0.x:f\n"
              "1 3 TEX SAMPLE id=16 res=0 samp=0 R3.xyzw = R0.xyzw lod=0 off=0,0,0 coord=1111 frac=0 wq=0\n"
              "2 4 ALU ADD id=0 unit=0 op2 n=2 R0.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : PV3.x:f, PS3.x:f\n"
              "3 -1 EXPORT EXP_DONE id=40 type=0 base=0 R0.xyzw index=0 elem=0 wqm=0 barrier=0\n");
    EXPECT_EQ(groupsText(shader.pvUsedGroups), "3");
    EXPECT_EQ(groupsText(shader.psUsedGroups), "3");
}

TEST(BuildShader, NeverReadsOutsideTheProgram)
{
    // An ALU clause that starts outside makes no group but keeps its PUSH and POP.
    ProgramWords outside;
    // No predicate setter is decoded, so no LOOP_BREAK is inserted between the PUSH and the POP.
    // The skipped clause uses up no group number either: the next one starts at 0.
    outside.at(0, AluCf{.inst = AluCfInst::Break, .addr = 100, .count = 3});
    outside.at(1, AluCf{.inst = AluCfInst::Alu, .addr = 3, .count = 0});
    outside.at(2, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    outside.at(3, Alu{.op = Op2Inst::Mov, .last = true});
    EXPECT_EQ(codeText(build(outside)),
              "0 -1 CF PUSH id=11 addr=0 pop=0 const=0 cond=0\n"
              "0 -1 CF POP id=14 addr=0 pop=1 const=0 cond=0\n"
              "1 0 ALU MOV id=25 unit=0 op2 n=1 R0.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R0.x:f, R0.x:f\n");

    // A group that runs off the end ends at its last slot inside, and its
    // literal words outside read as 0; the clause then ends.
    ProgramWords cut;
    // Claims slots 2 to 7 while the program stops after slot 3. Neither instruction is marked
    // last, so the end of the program has to close the group.
    cut.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 5});
    cut.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    cut.at(2, {Alu{.op = Op2Inst::Mov, .dstGpr = 1, .src0 = {.sel = sel(Selector::Literal), .chan = w}},
               Alu{.op = Op2Inst::Mov, .dstGpr = 2, .dstChan = y, .src0 = {.sel = sel(Selector::Literal), .chan = x}}});
    EXPECT_EQ(codeText(build(cut)),
              "0 0 ALU MOV id=25 unit=0 op2 n=1 R1.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : L00000000.w:f, "
              "R0.x:f\n"
              "0 0 ALU MOV id=25 unit=1 op2 n=1 R2.y:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : L00000000.x:f, "
              "R0.x:f\n");

    // A fetch instruction whose words are not all inside makes nothing but still
    // takes its number; so do the ones past the end.
    ProgramWords fetches;
    // Three fetches, at slots 4, 6 and 8. The first is whole, the second is cut by the trim, and
    // the third starts beyond the end. They take numbers 0, 1 and 2, so the ALU group that follows
    // is 3.
    fetches.at(0, Cf{.inst = CfInst::Tex, .addr = 4, .count = 2});
    fetches.at(1, AluCf{.inst = AluCfInst::Alu, .addr = 3, .count = 0});
    fetches.at(2, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    fetches.at(3, Alu{.op = Op2Inst::Mov, .last = true});
    fetches.fetch(4, Fetch{.inst = TexInst::Sample, .dstGpr = 7});
    fetches.fetch(6, Fetch{.inst = TexInst::Sample, .dstGpr = 8});
    // Taking six bytes off the end reaches into the words of the fetch at slot 6 and leaves the
    // one at slot 4 intact.
    EXPECT_EQ(codeText(build(fetches, 6)),
              "0 0 TEX SAMPLE id=16 res=0 samp=0 R7.xyzw = R0.xyzw lod=0 off=0,0,0 coord=1111 frac=0 wq=0\n"
              "1 3 ALU MOV id=25 unit=0 op2 n=1 R0.x:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R0.x:f, R0.x:f\n");

    // An incomplete last CF slot is not visited.
    ProgramWords partial;
    partial.at(0, Cf{.inst = CfInst::LoopContinue});
    partial.at(1, Cf{.inst = CfInst::LoopContinue, .popCount = 3});
    // Two slots are 16 bytes, and 15 remain, which makes one whole slot. No end-of-program bit is
    // set, so the size alone stops the walk; a visit to slot 1 would add a line with `pop=3`.
    EXPECT_EQ(codeText(build(partial, 1)), "0 -1 CF LOOP_CONTINUE id=8 addr=0 pop=0 const=0 cond=0\n");
}

} // namespace
} // namespace latte::shadir::test
