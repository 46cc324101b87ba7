// The encoder against an outside reference: instructions that llc-14
// (-march=r600 -mcpu=rv770 -show-mc-encoding) printed for the shaders under
// shader-lister/fixtures and latte/tests/fixtures, each with the words the
// compiler encoded, rebuilt here from the fields its listing names.
#include "latte/encode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace latte
{
namespace
{

using namespace latte::encode;

// Channel numbers as the words hold them: w is 3, so a dstChan of w puts 0x60000000 into word1 of
// the MOV case.
constexpr uint32_t x = 0, y = 1, z = 2, w = 3;

// One instruction held twice, as our encoder builds it and as the compiler did. The slot is
// already encoded when the table is initialised, so the test loop only compares words.
struct SlotCase
{
    // Takes no part in the comparison; it is streamed into a failure message to identify the case.
    const char* listing; // as the compiler printed it
    Slot slot;           // built from the fields the listing names
    uint32_t word0;      // as the compiler encoded it
    uint32_t word1;
};

TEST(Encoder, MatchesTheCompilersWords)
{
    const auto mov = Op2Inst::Mov;
    // Fields a case leaves out keep their defaults, and the expected words cover those too.
    // writeMask must default to on: MOV never sets it, yet its word1 ends in 0x90 with bit 4 set,
    // while PRED_SETNE_INT turns it off and ends in 0x84. Worked through for ADD, word0 is 0xc00
    // (src0 channel 3 at bit 10) + 0x6000 (src1 register 3 at bit 13) + 0x1800000 (src1 channel 3
    // at bit 23) + 0x80000000 (last) = 0x81806c00. The Op3Inst cases place src2 in the low bits of
    // word1, where two-operand instructions keep the write mask and execute-mask flags.
    const std::vector<SlotCase> cases = {
        {"ALU 5, @16", encode::encode(AluCf{.inst = AluCfInst::Alu, .addr = 16, .count = 5, .barrier = true}),
         0x00000010, 0xa0140000},
        {"LOOP_START_DX10 @11", encode::encode(Cf{.inst = CfInst::LoopStartDx10, .addr = 11, .barrier = true}),
         0x0000000b, 0x83000000},
        {"JUMP @6 POP:1", encode::encode(Cf{.inst = CfInst::Jump, .addr = 6, .popCount = 1, .barrier = true}),
         0x00000006, 0x85000001},
        {"TEX 0 @14", encode::encode(Cf{.inst = CfInst::Tex, .addr = 14, .barrier = true}), 0x0000000e, 0x80800000},
        {"EXPORT T3.XYZW (EXP_DONE, pixel 0, end of program)",
         encode::encode(Export{.inst = ExportInst::ExpDone,
                               .type = ExportType::Pixel,
                               .rwGpr = 3,
                               .elemSize = 3,
                               .endOfProgram = true,
                               .barrier = true}),
         0xc0018000, 0x94200688},
        {"MOV * T1.W, literal.x",
         encode::encode(
             Alu{.op = mov, .dstGpr = 1, .dstChan = w, .src0 = {.sel = sel(Selector::Literal)}, .last = true}),
         0x800000fd, 0x60200c90},
        {"ADD * T3.W, T0.W, T3.W",
         encode::encode(Alu{.op = Op2Inst::Add,
                            .dstGpr = 3,
                            .dstChan = w,
                            .src0 = {.sel = 0, .chan = w},
                            .src1 = {.sel = 3, .chan = w},
                            .last = true}),
         0x81806c00, 0x60600010},
        {"PRED_SETNE_INT * ExecMask,PredicateBit (MASKED), PV.W, 0.0",
         encode::encode(Alu{.op = Op2Inst::PredSetneInt,
                            .src0 = {.sel = sel(Selector::PreviousVector), .chan = w},
                            .src1 = {.sel = sel(Selector::Float0)},
                            .last = true,
                            .writeMask = false,
                            .updateExecuteMask = true}),
         0x801f0cfe, 0x00002284},
        {"MULADD_IEEE T3.Z, T0.W, literal.x, 0.5",
         encode::encode(Alu{.op = Op3Inst::MuladdIeee,
                            .dstGpr = 3,
                            .dstChan = z,
                            .src0 = {.sel = 0, .chan = w},
                            .src1 = {.sel = sel(Selector::Literal)},
                            .src2 = {.sel = sel(Selector::Float05)}}),
         0x001fac00, 0x406280fc},
        {"CNDE_INT T4.X, PV.W, literal.x, T2.Z",
         encode::encode(Alu{.op = Op3Inst::CndeInt,
                            .dstGpr = 4,
                            .dstChan = x,
                            .src0 = {.sel = sel(Selector::PreviousVector), .chan = w},
                            .src1 = {.sel = sel(Selector::Literal)},
                            .src2 = {.sel = 2, .chan = z}}),
         0x001facfe, 0x00838802},
        {"RECIP_IEEE * T3.Y, PS",
         encode::encode(Alu{.op = Op2Inst::RecipIeee,
                            .dstGpr = 3,
                            .dstChan = y,
                            .src0 = {.sel = sel(Selector::PreviousScalar)},
                            .last = true}),
         0x800000ff, 0x20603310},
    };
    for (const SlotCase& c : cases)
    {
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every mismatching
        // word.
        EXPECT_EQ(c.slot.word0, c.word0) << c.listing;
        EXPECT_EQ(c.slot.word1, c.word1) << c.listing;
    }
}

TEST(Encoder, FetchMatchesTheCompilersWords)
{
    // TEX_SAMPLE T3.XYZW, T0.XYZW RID:3 SID:1 CT:NNUU
    const std::array<uint32_t, 4> words = encode::encode(Fetch{
        .inst = TexInst::Sample, .dstGpr = 3, .srcGpr = 0, .resourceId = 3, .samplerId = 1, .coordType = {1, 1, 0, 0}});
    // In the first word, resource 3 sits at bit 8 above the opcode 0x10. The 0xd1000 in the second
    // and the 0x68800000 in the third are XYZW selects that come from defaults, since the test
    // sets no swizzle. Sampler 1 adds 0x8000 to the third, and the two normalized coordinates add
    // 0x30000000 to the second.
    EXPECT_EQ(words, (std::array<uint32_t, 4>{0x00000310, 0x300d1003, 0x68808000, 0}));
}

TEST(Encoder, PlaceIsTheInverseOfReading)
{
    // Bits beyond a field's width are dropped; the rest of the word stays clear.
    EXPECT_EQ(alu1::dstGpr.place(0xFFFFFFFF), 0x0FE00000u);
    // 77 fits the seven bits starting at bit 21, so it becomes 0x09A00000 and reads back
    // unchanged.
    EXPECT_EQ(alu1::dstGpr(alu1::dstGpr.place(77)), 77u);
    // A field as wide as the word must keep all 32 bits; a mask computed as 1u << 32 would be
    // undefined.
    EXPECT_EQ(cf0::addr.place(0xFFFFFFFF), 0xFFFFFFFFu);
    // 0x80 has only bit 7 set, just past this field's width, so nothing may spill into its
    // neighbour.
    EXPECT_EQ(tex1::lodBias.place(0x80), 0u);
}

} // namespace
} // namespace latte
