// Whole programs as the compiler for this GPU family emits them, with their
// instruction lists and listings. The words are the .text section of
//   llc-14 -march=r600 -mcpu=rv770 -filetype=obj fixtures/NAME.ll
// (extracted with llvm-objcopy-14 -O binary --only-section=.text).
#include "latte/shadir/builder.h"
#include "latte/shadir/hlsl_generator.h"

#include "latte/encode.h"

#include "latte/shadir/tests/ir_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace latte::shadir::test
{
namespace
{

// Turns one fixture into the Shader that the tests inspect. The byte buffer is a local that is
// gone once this returns, and the tests still print and translate the Shader afterwards, so
// nothing in the result may point back into the input.
Shader buildWords(const std::vector<uint32_t>& words)
{
    // buildShader takes raw bytes and a length in bytes, not in words. Spelling out the byte order
    // keeps the input the same on any host. The 46 words of branchesWords become 184 bytes and the
    // 64 words of loopWords become 256.
    const std::vector<uint8_t> bytes = encode::littleEndianBytes(words);
    Shader shader;
    buildShader(bytes.data(), bytes.size(), shader);
    return shader;
}

// fixtures/branches.ll: an if/else with a texture sample in each branch.
const std::vector<uint32_t> branchesWords = {
    0x0000000e, 0xa4100000, 0x00000004, 0x85000001, 0x0000000a, 0x80800000, 0x00000013, 0xa8040000,
    0x00000015, 0xa4040000, 0x00000008, 0x85000001, 0x0000000c, 0x80800000, 0x00000008, 0x87000001,
    0xc0010000, 0x94200688, 0x00000000, 0x80200000, 0x00010110, 0xf00d1002, 0x68808000, 0x00000000,
    0x00000010, 0xf00d1002, 0x68800000, 0x00000000, 0x001f0401, 0x60400690, 0x800000fd, 0x60600c90,
    0x00000001, 0x00000000, 0x80000cfe, 0x60401990, 0x801f0cfe, 0x00002284, 0x800000fd, 0x60600c90,
    0x00000000, 0x00000000, 0x801f0c03, 0x60201d10, 0x801f0cfe, 0x00002104,
};

// fixtures/loop.ll: a loop that samples, breaks on the sample, takes a DOT4 and counts to 16.
const std::vector<uint32_t> loopWords = {
    0x0000000c, 0xa0080000, 0x00000008, 0x83000000, 0x0000000a, 0x80800000, 0x0000000f, 0xa4400000,
    0x00000007, 0x85000001, 0x00000007, 0x84800000, 0x00000007, 0x87000001, 0x00000002, 0x82800000,
    0xc0000000, 0x94200688, 0x00000000, 0x80200000, 0x00000010, 0xf00d1000, 0x68800000, 0x00000000,
    0x000000fd, 0x60400c90, 0x800004fd, 0x60600c90, 0x00000001, 0x00000000, 0x00000c02, 0x60800c90,
    0x80002000, 0x60a00690, 0x801f00ff, 0x00002288, 0x40002000, 0x00002800, 0x40802400, 0x20002800,
    0x41002800, 0x40002800, 0xc1802c00, 0x60002810, 0xc1802c00, 0x60000110, 0xc1002800, 0x40000110,
    0x40802400, 0x20000110, 0xc01f4c03, 0x60601a10, 0x40002000, 0x00000110, 0xc01fac03, 0x60801d90,
    0x0000000f, 0x00000000, 0x801f4c04, 0x60801810, 0x801f0cfe, 0x60801d10, 0x801f0cfe, 0x00002104,
};

// The if/else arrives as two consecutive ifs linked by R3.w. With R1.y = 2, SETGT_DX10 gives -1
// and NOT_INT gives 0, so the first sample is skipped and R3.w keeps the bits of 1; SETE_INT then
// gives 0, and the second condition passes and samples texture 0. With R1.y = -1 the first
// condition passes, texture 1 is sampled and R3.w becomes 0, so SETE_INT gives -1 and the second
// body is skipped.
TEST(CompilerOutput, Branches)
{
    // Control flow comes first, two words per instruction, and clause addresses count in the same
    // 64-bit units. The first pair, 0x0000000e and 0xa4100000, is an ALU clause at unit 14 with a
    // stored count of 4, meaning 5 units: SETGT_DX10, MOV, their literal pair, NOT_INT and
    // PRED_SETNE_INT. Its opcode is the push-before form, which is why instruction 0 also yields a
    // PUSH row.
    Shader shader = buildWords(branchesWords);
    // The first column is the control flow index. The second is a running group number that counts
    // ALU groups and fetches alike, so the sample is 3 and the MOV after it is 4; control flow and
    // export rows carry -1. PUSH is placed right before the predicate instruction, not at the
    // start of its clause, and POP follows the last ALU row. PV0 names the group whose result is
    // read, L marks a literal from the instruction stream and F00000000 the inline zero.
    EXPECT_EQ(
        codeText(shader),
        "0 0 ALU SETGT_DX10 id=13 unit=3 op2 n=2 R2.w:i clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R1.y:f, "
        "F00000000.x:f\n"
        "0 0 ALU MOV id=25 unit=4 op2 n=1 R3.w:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : L00000001.x:f, R0.x:f\n"
        "0 1 ALU NOT_INT id=51 unit=3 op2 n=1 R2.w:i clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : PV0.w:i, R0.x:f\n"
        "0 -1 CF PUSH id=11 addr=0 pop=0 const=0 cond=0\n"
        "0 2 ALU PRED_SETNE_INT id=69 unit=0 op2 n=2 R0.x:i clamp=0 pred=0 omod=0 uem=1 up=0 wm=0 red=0 : PV1.w:i, "
        "F00000000.x:i\n"
        "1 -1 CF JUMP id=10 addr=4 pop=1 const=0 cond=0\n"
        "2 3 TEX SAMPLE id=16 res=1 samp=1 R2.xyzw = R1.xyzw lod=0 off=0,0,0 coord=1111 frac=0 wq=0\n"
        "3 4 ALU MOV id=25 unit=3 op2 n=1 R3.w:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : L00000000.x:f, R0.x:f\n"
        "3 -1 CF POP id=14 addr=0 pop=1 const=0 cond=0\n"
        "4 5 ALU SETE_INT id=58 unit=3 op2 n=2 R1.w:i clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R3.w:i, "
        "F00000000.x:i\n"
        "4 -1 CF PUSH id=11 addr=0 pop=0 const=0 cond=0\n"
        "4 6 ALU PRED_SETE_INT id=66 unit=0 op2 n=2 R0.x:i clamp=0 pred=0 omod=0 uem=1 up=0 wm=0 red=0 : PV5.w:i, "
        "F00000000.x:i\n"
        "5 -1 CF JUMP id=10 addr=8 pop=1 const=0 cond=0\n"
        "6 7 TEX SAMPLE id=16 res=0 samp=0 R2.xyzw = R0.xyzw lod=0 off=0,0,0 coord=1111 frac=0 wq=0\n"
        "7 -1 CF POP id=14 addr=8 pop=1 const=0 cond=0\n"
        "8 -1 EXPORT EXP_DONE id=40 type=0 base=0 R2.xyzw index=0 elem=3 wqm=0 barrier=1\n");
    // Here the number is the control flow index alone. The JUMP rows have no line of their own:
    // the predicate before each one becomes the if header, still numbered by its ALU clause, and
    // the jump target decides where the brace closes. JUMP 1 has addr=4, so 2 and 3 form the body
    // and 4 comes after it.
    EXPECT_EQ(listingText(shader.blocks), "0 SETGT_DX10\n"
                                          "0 MOV\n"
                                          "0 NOT_INT\n"
                                          "0 PUSH\n"
                                          "if(0 PRED_SETNE_INT) {\n"
                                          "2 SAMPLE\n"
                                          "3 MOV\n"
                                          "3 POP\n"
                                          "} // END_COND \n"
                                          "4 SETE_INT\n"
                                          "4 PUSH\n"
                                          "if(4 PRED_SETE_INT) {\n"
                                          "6 SAMPLE\n"
                                          "7 POP\n"
                                          "} // END_COND \n"
                                          "8 EXP_DONE\n");
    // NOT_INT's result is staged in group 1; the condition of group 2 reads it.
    EXPECT_EQ(generateHlsl(shader), "// groupPC = 0\n"
                                    "PV.w = R2.w = (R1.y > 0.000000f) ? -1 : 0;\n"
                                    "R3.w = 1e-45f;\n"
                                    "// groupPC = 1\n"
                                    "PVo.w = R2.w = ~PV.w;\n"
                                    "// Unimplemented PUSH;\n"
                                    "PV = PVo;\n"
                                    "if ((PV.w != 0.000000f) ? -1 : 0) {\n"
                                    "   // groupPC = 3\n"
                                    "   R2.xyzw = g_texture1.Sample(g_sampler1, R1.xyzw).xyzw;\n"
                                    "   // groupPC = 4\n"
                                    "   R3.w = 0.000000f;\n"
                                    "   // Unimplemented POP;\n"
                                    "}\n"
                                    "// groupPC = 5\n"
                                    "PV.w = R1.w = (R3.w == 0.000000f) ? -1 : 0;\n"
                                    "// Unimplemented PUSH;\n"
                                    "if ((PV.w == 0.000000f) ? -1 : 0) {\n"
                                    "   // groupPC = 7\n"
                                    "   R2.xyzw = g_texture0.Sample(g_sampler0, R0.xyzw).xyzw;\n"
                                    "   // Unimplemented POP;\n"
                                    "}\n"
                                    "result.color0 = R2.xyzw;\n");
    // The set names the groups that produce a PV value read later, not the groups that read it: 1
    // reads PV0, 2 reads PV1 and 6 reads PV5. In the HLSL just these three groups assign PV or
    // PVo; group 4 also writes a vector unit, but its result is not read through PV.
    EXPECT_EQ(groupsText(shader.pvUsedGroups), "0 1 5");
    // The MOV in group 0 runs in unit 4, the one that feeds PS, yet no operand reads PS, so the
    // set stays empty and R3.w is assigned without a PS copy.
    EXPECT_EQ(groupsText(shader.psUsedGroups), "");
}

// There are two ways out of the loop, and both go through R4.w. It starts a pass as 1 and keeps
// that value if the sample exceeds R1.x, because the predicated SETGT_INT is then skipped.
// Otherwise it becomes the result of R3.w > 15. Either way AND_INT gives 1 for leaving, SETE_INT
// turns that into 0, and PRED_SETE_INT passes and reaches the break. The counter goes from 0 to 1
// in the first pass, so the limit is met at 16, in the sixteenth.
TEST(CompilerOutput, Loop)
{
    // The clause at control flow index 3 starts at unit 15 with a stored count of 16, so it covers
    // 17 units and ends exactly at the end of the 64 words. Dropping or adding a word in the
    // fixture would shift the clauses behind it away from their addresses.
    Shader shader = buildWords(loopWords);
    // The predicate instructions differ in their flags. PRED_SETNE_INT has up=1 and uem=0: it only
    // sets the predicate that the pred=2 rows test. PRED_SETE_INT has uem=1 and drives the JUMP.
    // The four DOT4 slots are gathered under one REDUCTION row, and only the w slot has wm=1, so
    // the dot product lands in R0.w alone, where group 5 reads it. LOOP_END goes back to 2, the
    // instruction after LOOP_START_DX10.
    EXPECT_EQ(
        codeText(shader),
        "0 0 ALU MOV id=25 unit=3 op2 n=1 R2.w:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : L00000001.x:f, R0.x:f\n"
        "0 0 ALU MOV id=25 unit=4 op2 n=1 R3.w:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : L00000000.y:f, R0.x:f\n"
        "1 -1 CF LOOP_START_DX10 id=6 addr=8 pop=0 const=0 cond=0\n"
        "2 1 TEX SAMPLE id=16 res=0 samp=0 R0.xyzw = R0.xyzw lod=0 off=0,0,0 coord=1111 frac=0 wq=0\n"
        "3 2 ALU MOV id=25 unit=3 op2 n=1 R4.w:f clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R2.w:f, R0.x:f\n"
        "3 2 ALU SETGT_DX10 id=13 unit=4 op2 n=2 R5.w:i clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R0.x:f, R1.x:f\n"
        "3 -1 CF PUSH id=11 addr=0 pop=0 const=0 cond=0\n"
        "3 3 ALU PRED_SETNE_INT id=69 unit=0 op2 n=2 R0.x:i clamp=0 pred=0 omod=0 uem=0 up=1 wm=0 red=0 : PS2.x:i, "
        "F00000000.x:i\n"
        "3 4 REDUCTION DOT4 id=80\n"
        "  3 4 ALU DOT4 id=80 unit=0 op2 n=2 R0.x:f clamp=0 pred=2 omod=0 uem=0 up=0 wm=0 red=1 : R0.x:f, R1.x:f\n"
        "  3 4 ALU DOT4 id=80 unit=1 op2 n=2 R0.y:f clamp=0 pred=2 omod=0 uem=0 up=0 wm=0 red=1 : R0.y:f, R1.y:f\n"
        "  3 4 ALU DOT4 id=80 unit=2 op2 n=2 R0.z:f clamp=0 pred=2 omod=0 uem=0 up=0 wm=0 red=1 : R0.z:f, R1.z:f\n"
        "  3 4 ALU DOT4 id=80 unit=3 op2 n=2 R0.w:f clamp=0 pred=2 omod=0 uem=0 up=0 wm=1 red=1 : R0.w:f, R1.w:f\n"
        "3 5 ALU MUL_IEEE id=2 unit=3 op2 n=2 R0.w:f clamp=0 pred=2 omod=0 uem=0 up=0 wm=1 red=0 : R0.w:f, R1.w:f\n"
        "3 6 ALU MUL_IEEE id=2 unit=2 op2 n=2 R0.z:f clamp=0 pred=2 omod=0 uem=0 up=0 wm=1 red=0 : R0.z:f, R1.z:f\n"
        "3 7 ALU MUL_IEEE id=2 unit=1 op2 n=2 R0.y:f clamp=0 pred=2 omod=0 uem=0 up=0 wm=1 red=0 : R0.y:f, R1.y:f\n"
        "3 7 ALU ADD_INT id=52 unit=3 op2 n=2 R3.w:i clamp=0 pred=2 omod=0 uem=0 up=0 wm=1 red=0 : R3.w:i, "
        "I00000001.x:i\n"
        "3 8 ALU MUL_IEEE id=2 unit=0 op2 n=2 R0.x:f clamp=0 pred=2 omod=0 uem=0 up=0 wm=1 red=0 : R0.x:f, R1.x:f\n"
        "3 8 ALU SETGT_INT id=59 unit=3 op2 n=2 R4.w:i clamp=0 pred=2 omod=0 uem=0 up=0 wm=1 red=0 : R3.w:i, "
        "L0000000F.x:i\n"
        "3 9 ALU AND_INT id=48 unit=3 op2 n=2 R4.w:i clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : R4.w:i, "
        "I00000001.x:i\n"
        "3 10 ALU SETE_INT id=58 unit=3 op2 n=2 R4.w:i clamp=0 pred=0 omod=0 uem=0 up=0 wm=1 red=0 : PV9.w:i, "
        "F00000000.x:i\n"
        "3 11 ALU PRED_SETE_INT id=66 unit=0 op2 n=2 R0.x:i clamp=0 pred=0 omod=0 uem=1 up=0 wm=0 red=0 : PV10.w:i, "
        "F00000000.x:i\n"
        "4 -1 CF JUMP id=10 addr=7 pop=1 const=0 cond=0\n"
        "5 -1 CF LOOP_BREAK id=9 addr=7 pop=0 const=0 cond=0\n"
        "6 -1 CF POP id=14 addr=7 pop=1 const=0 cond=0\n"
        "7 -1 CF LOOP_END id=5 addr=2 pop=0 const=0 cond=0\n"
        "8 -1 EXPORT EXP_DONE id=40 type=0 base=0 R0.xyzw index=0 elem=3 wqm=0 barrier=1\n");
    // PRED_SETNE_INT stays a plain line since no jump depends on it; only the predicate that
    // updates the execute mask opens an if. The four DOT4 slots show as a single line.
    // LOOP_START_DX10 and LOOP_END become the while braces, and the if closes before the loop does
    // because its JUMP targets 7, the LOOP_END itself.
    EXPECT_EQ(listingText(shader.blocks), "0 MOV\n"
                                          "0 MOV\n"
                                          "while(true) { // START_LOOP \n"
                                          "2 SAMPLE\n"
                                          "3 MOV\n"
                                          "3 SETGT_DX10\n"
                                          "3 PUSH\n"
                                          "3 PRED_SETNE_INT\n"
                                          "3 DOT4\n"
                                          "3 MUL_IEEE\n"
                                          "3 MUL_IEEE\n"
                                          "3 MUL_IEEE\n"
                                          "3 ADD_INT\n"
                                          "3 MUL_IEEE\n"
                                          "3 SETGT_INT\n"
                                          "3 AND_INT\n"
                                          "3 SETE_INT\n"
                                          "if(3 PRED_SETE_INT) {\n"
                                          "5 LOOP_BREAK\n"
                                          "6 POP\n"
                                          "} // END_COND \n"
                                          "} // END_LOOP \n"
                                          "8 EXP_DONE\n");
    // The compiler's own listing selects the loop body's instructions with
    // Pred_sel_zero (PRED_SEL 2): they run where the break's predicate is false.
    EXPECT_EQ(generateHlsl(shader),
              "// groupPC = 0\n"
              "R2.w = 1e-45f;\n"
              "R3.w = 0.000000f;\n"
              "while (true) {\n"
              "   // groupPC = 1\n"
              "   R0.xyzw = g_texture0.Sample(g_sampler0, R0.xyzw).xyzw;\n"
              "   // groupPC = 2\n"
              "   R4.w = R2.w;\n"
              "   PS = R5.w = (R0.x > R1.x) ? -1 : 0;\n"
              "   // Unimplemented PUSH;\n"
              "   // groupPC = 3\n"
              "   PRED = (PS != 0.000000f);\n"
              "   // groupPC = 4\n"
              "   if (!PRED) R0.w = dotDx9(float4(R0.x, R0.y, R0.z, R0.w), float4(R1.x, R1.y, R1.z, R1.w));\n"
              "   // groupPC = 5\n"
              "   if (!PRED) R0.w = R0.w * R1.w;\n"
              "   // groupPC = 6\n"
              "   if (!PRED) R0.z = R0.z * R1.z;\n"
              "   // groupPC = 7\n"
              "   if (!PRED) R0.y = R0.y * R1.y;\n"
              "   if (!PRED) R3.w = R3.w + 1;\n"
              "   // groupPC = 8\n"
              "   if (!PRED) R0.x = R0.x * R1.x;\n"
              "   if (!PRED) R4.w = (R3.w > 15) ? -1 : 0;\n"
              "   // groupPC = 9\n"
              "   PV.w = R4.w = R4.w & 1;\n"
              "   // groupPC = 10\n"
              "   PVo.w = R4.w = (PV.w == 0.000000f) ? -1 : 0;\n"
              "   PV = PVo;\n"
              "   if ((PV.w == 0.000000f) ? -1 : 0) {\n"
              "      break;;\n"
              "      // Unimplemented POP;\n"
              "   }\n"
              "}\n"
              "result.color0 = R0.xyzw;\n");
    // Group 10 reads PV9 and group 11 reads PV10. Group 9 takes its input from R4.w and can assign
    // PV directly, while group 10 reads PV and also produces it, so its result goes to PVo and is
    // copied once the group is done.
    EXPECT_EQ(groupsText(shader.pvUsedGroups), "9 10");
    // SETGT_DX10 runs in unit 4 of group 2 and PRED_SETNE_INT in group 3 reads it as PS2, hence
    // the extra PS assignment in the HLSL. The MOV in unit 4 of group 0 is not listed because its
    // result is read only through R3.w.
    EXPECT_EQ(groupsText(shader.psUsedGroups), "2");
}

} // namespace
} // namespace latte::shadir::test
