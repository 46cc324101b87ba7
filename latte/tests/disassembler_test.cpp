/*
 * Checks the disassembler's text against whole listings: typed instructions are encoded to words,
 * laid out by slot, turned into little-endian bytes, disassembled and compared. A slot is two
 * words. Control flow runs from slot 0 and points at its clauses with ADDR, counted in slots,
 * while the COUNT field holds one less than the CNT that is printed. Groups and fetches share one
 * running number, to which PV and PS refer back, so a change in one clause can alter the text of
 * later ones. The random tests check properties instead, as no text can be written down for them.
 */
#include "latte/disassembler.h"

#include "latte/encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace latte
{
namespace
{

using namespace latte::encode;
using Words = std::vector<uint32_t>;

// Encodes an instruction that fills one slot, such as a control-flow, export or ALU instruction,
// to its two words. The qualified call is needed to name the encoder beyond doubt, as the
// namespace and the function are both called encode.
template <typename Insn>
Words w(const Insn& insn)
{
    const Slot slot = latte::encode::encode(insn);
    return {slot.word0, slot.word1};
}

// A fetch takes four words, that is two slots, so fetches placed by hand in a clause stand at
// every second slot: 6, 8, 10.
Words fetch(const Fetch& insn)
{
    const std::array<uint32_t, 4> words = latte::encode::encode(insn);
    return {words.begin(), words.end()};
}

// Adds words at the end, for tests that build a program or group in order and need no slot
// numbers.
void append(Words& words, const Words& more)
{
    words.insert(words.end(), more.begin(), more.end());
}

// Takes bytes and not words, so that tests can pass sizes that are no multiple of a slot or even
// of a word.
std::string disassembleBytes(const std::vector<uint8_t>& bytes)
{
    text::TextSink text;
    disassembleProgram(bytes.data(), bytes.size(), text);
    return text.text();
}

std::string disassemble(const Words& words)
{
    return disassembleBytes(littleEndianBytes(words));
}

// A program of n slots, all zero, to be filled slot by slot.
struct ProgramBuilder
{
    // Two words for each slot: slot n starts at index 2n.
    Words words;
    explicit ProgramBuilder(size_t slots) : words(slots * 2, 0) {}
    // Writes the words from the given slot on, over whatever was there, and may run across several
    // slots, as a fetch or a list of literals does. It returns the builder so that calls can be
    // chained.
    ProgramBuilder& at(size_t slot, const Words& more)
    {
        // The program grows when the words reach past its end and never shrinks. A builder of 2
        // slots has 4 words; a fetch put at slot 2 needs 2 * 2 + 4 = 8. The resize must come
        // before the copy, which writes through an iterator into existing elements.
        if (words.size() < slot * 2 + more.size())
        {
            words.resize(slot * 2 + more.size(), 0);
        }
        std::copy(more.begin(), more.end(), words.begin() + long(slot * 2));
        return *this;
    }
};

// The smallest listing with one clause of each main kind. The ALU clause's COUNT 1 prints as
// CNT(2), the two MOVs form group 00, and the fetch is therefore 01. Source selectors 0, 1, 4, 4
// print as xy00. The export carries the end flag, so the walk stops there and the empty slot 3 is
// not listed.
TEST(Disassembler, ControlFlowWorkedExample)
{
    const Words program =
        ProgramBuilder(8)
            .at(0, w(AluCf{.inst = AluCfInst::Alu, .addr = 4, .count = 1}))
            .at(1, w(Cf{.inst = CfInst::Tex, .addr = 6}))
            .at(2, w(Export{.inst = ExportInst::ExpDone, .rwGpr = 2, .endOfProgram = true}))
            .at(4, w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = 1}}))
            .at(5, w(Alu{.op = Op2Inst::Mov, .dstChan = 1, .src0 = {.sel = 1, .chan = 1}, .last = true}))
            .at(6, fetch(Fetch{.dstGpr = 2, .srcSel = {0, 1, 4, 4}}))
            .words;
    EXPECT_EQ(disassemble(program), "00 ALU: ADDR(4) CNT(2)\n"
                                    "  00 x: MOV             R0.x, R1.x\n"
                                    "     y: MOV             R0.y, R1.y\n"
                                    "\n"
                                    "01 TEX: ADDR(6) CNT(1)\n"
                                    "  01 SAMPLE R2.xyzw, R0.xy00, t0, s0\n"
                                    "\n"
                                    "02 EXP_DONE: PIX0, R2.xyzw\n"
                                    "\n"
                                    "END_OF_PROGRAM\n");
}

// With the words shown, each line leads with its slot's byte offset and two
// words; literal slots and the second slots of fetches get lines of their
// own, a fetch that lists nothing still shows its words, a word past the end
// of the program reads as dashes, and the lines that no slot gives stay as
// they are.
TEST(Disassembler, WordsLeadEveryLineThatTheProgramGives)
{
    const Words program =
        ProgramBuilder(14)
            .at(0, w(AluCf{.inst = AluCfInst::Alu, .addr = 4, .count = 3}))
            .at(1, w(Cf{.inst = CfInst::Tex, .addr = 8, .count = 1}))
            .at(2, w(Cf{.inst = CfInst::Tex, .addr = 13, .count = 0}))
            .at(3, w(Export{.inst = ExportInst::ExpDone, .rwGpr = 2, .endOfProgram = true}))
            .at(4, w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::Literal), .chan = 3}, .last = true}))
            .at(5, {0x3F800000, 0x40000000})
            .at(6, {0x40400000, 0x40800000})
            .at(7, w(Alu{.op = Op2Inst::Mov, .dstChan = 1, .src0 = {.sel = 1}, .last = true}))
            .at(8, fetch(Fetch{.inst = TexInst::VtxFetch}))
            .at(10, fetch(Fetch{.dstGpr = 2}))
            .words;
    // The program has 14 slots, 112 bytes; four fewer leave 108. Slot 13 at 0x68 then keeps its
    // first word and loses its second, and slot 14 at 0x70 lies wholly outside, which gives the
    // three groups of dashes.
    std::vector<uint8_t> bytes = littleEndianBytes(program);
    bytes.resize(bytes.size() - 4); // the last fetch's second slot is cut short
    DecodedProgram decoded;
    // The words are read from the same bytes that were decoded, as the view gives the positions
    // and the bytes give the words; the two have to match.
    decodeProgram(bytes.data(), bytes.size(), decoded);
    text::TextSink sink;
    disassembleProgramWords(decoded, bytes.data(), bytes.size(), sink);
    // The offsets are slot times 8 in hexadecimal, so slot 4 leads with 0020 and slot 7 with 0038.
    // The MOV reads literal w, the fourth word, hence two literal slots and 4f, from 0x40800000.
    // The vertex fetch in the TEX clause shows no text but uses up number 02, so the SAMPLE after
    // it is 03.
    EXPECT_EQ(sink.text(), "0000: 00000004 200c0000  00 ALU: ADDR(4) CNT(4)\n"
                           "0020: 80000cfd 00000c90    00 x: MOV             R0.x, 4f.w\n"
                           "0028: 3f800000 40000000\n"
                           "0030: 40400000 40800000\n"
                           "\n"
                           "0038: 80000001 20000c90    01 y: MOV             R0.y, R1.x\n"
                           "\n"
                           "0008: 00000008 00800400  01 TEX: ADDR(8) CNT(2)\n"
                           "0040: 00000000 f00d1000\n"
                           "0048: 68800000 00000000\n"
                           "0050: 00000010 f00d1002    03 SAMPLE R2.xyzw, R0.xyzw, t0, s0\n"
                           "0058: 68800000 00000000\n"
                           "\n"
                           "0010: 0000000d 00800000  02 TEX: ADDR(13) CNT(1)\n"
                           "0068: 00000000 --------\n"
                           "0070: -------- --------\n"
                           "\n"
                           "0018: 00010000 14200688  03 EXP_DONE: PIX0, R2.xyzw\n"
                           "\n"
                           "END_OF_PROGRAM\n");
}

// COUNT 3 takes in the slots 8 to 11: two instructions, the literal slot at 10 and the second
// group. RECIP_IEEE lands on t although it writes channel y, because its opcode decides the unit
// here. Group 01 reads the previous vector result as PV0, and a cleared write mask prints ____ for
// the destination.
TEST(Disassembler, AluClauseWorkedExample)
{
    const Words program =
        ProgramBuilder(12)
            .at(0, w(AluCf{.inst = AluCfInst::PushBefore, .addr = 8, .count = 3}))
            .at(1, w(Cf{.inst = CfInst::Nop, .addr = 0, .popCount = 0, .count = 0, .endOfProgram = true}))
            .at(8, w(Alu{.op = Op3Inst::Muladd,
                         .dstGpr = 1,
                         .src1 = {.sel = sel(Selector::KcacheBank0)},
                         .src2 = {.sel = sel(Selector::Literal)}}))
            .at(9,
                w(Alu{
                    .op = Op2Inst::RecipIeee, .dstGpr = 2, .dstChan = 1, .src0 = {.sel = 0, .chan = 1}, .last = true}))
            .at(10, {0x3F000000, 0})
            .at(11, w(Alu{.op = Op2Inst::PredSetgt,
                          .src0 = {.sel = sel(Selector::PreviousVector)},
                          .src1 = {.sel = sel(Selector::Float0)},
                          .last = true,
                          .writeMask = false,
                          .updateExecuteMask = true,
                          .updatePred = true}))
            .words;
    EXPECT_EQ(disassemble(program), "00 ALU_PUSH_BEFORE: ADDR(8) CNT(4)\n"
                                    "  00 x: MULADD          R1.x, R0.x, KCACHEBANK0_0.x, 0.5f.x\n"
                                    "     t: RECIP_IEEE      R2.y, R0.y\n"
                                    "\n"
                                    "  01 x: PRED_SETGT      ____, PV0.x, 0.0f.x UPDATE_EXECUTE_MASK UPDATE_PRED\n"
                                    "\n"
                                    "01 NOP\n"
                                    "\n"
                                    "END_OF_PROGRAM\n");
}

// Texture offsets print as raw field values, 31 and not -1. A coordinate type of 0 gives the UNORM
// mark, so the types 0, 0, 1, 1 mark only x and y. Selector 7 prints as an underscore, on the
// source as on the destination, and the relative destination as an unknown marker before the
// register.
TEST(Disassembler, FetchClauseWorkedExample)
{
    const Words program = ProgramBuilder(10)
                              .at(0, w(AluCf{.inst = AluCfInst::Alu, .addr = 4, .count = 0}))
                              .at(1, w(Cf{.inst = CfInst::Tex, .addr = 6, .popCount = 0, .count = 1}))
                              .at(2, w(Export{.inst = ExportInst::ExpDone, .rwGpr = 2, .endOfProgram = true}))
                              .at(4, w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = 1}, .last = true}))
                              .at(6, fetch(Fetch{.inst = TexInst::SampleL,
                                                 .dstGpr = 3,
                                                 .dstSel = {0, 1, 2, 7},
                                                 .srcGpr = 1,
                                                 .srcSel = {0, 1, 7, 7},
                                                 .resourceId = 2,
                                                 .samplerId = 1,
                                                 .offset = {1, 31, 0},
                                                 .lodBias = 8,
                                                 .coordType = {0, 0, 1, 1},
                                                 .dstRel = true}))
                              .at(8, fetch(Fetch{.dstGpr = 2, .srcSel = {0, 1, 4, 4}, .fetchWholeQuad = true}))
                              .words;
    EXPECT_EQ(disassemble(program),
              "00 ALU: ADDR(4) CNT(1)\n"
              "  00 x: MOV             R0.x, R1.x\n"
              "\n"
              "01 TEX: ADDR(6) CNT(2)\n"
              "  01 SAMPLE_L __UNK_REL(1)__R3.xyz_, R1.xy__, t2, s1 OFFSET(1, 31, 0) LOD_BIAS(8) CTX_UNORM CTY_UNORM\n"
              "  02 SAMPLE R2.xyzw, R0.xy00, t0, s0 FWQ\n"
              "\n"
              "02 EXP_DONE: PIX0, R2.xyzw\n"
              "\n"
              "END_OF_PROGRAM\n");
}

// One ALU clause of one group at slot 2 with its literal slots at 3 and 4, then a
// final NOP: the text around the group's lines never changes.
std::string oneGroup(const Words& groupSlots, const Words& literals = {})
{
    // Two slots for the control flow; the group and its literals make the builder grow as they are
    // added.
    ProgramBuilder builder(2);
    // COUNT stays 0 whatever the size of the group, which keeps the header at CNT(1). This works
    // because a group that starts within the clause is listed to its last instruction, even past
    // the COUNT.
    builder.at(0, w(AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 0}))
        .at(1, w(Cf{.inst = CfInst::Nop, .addr = 0, .popCount = 0, .count = 0, .endOfProgram = true}))
        .at(2, groupSlots);
    // Half the number of words is the number of slots, so the literals land right behind the
    // group: one MOV fills slot 2 and its literals start at slot 3. With no literals nothing is
    // written.
    builder.at(2 + groupSlots.size() / 2, literals);
    return disassemble(builder.words);
}

// The lines have to end with a newline of their own. The one added after them makes the blank line
// that closes a group.
std::string oneGroupText(const std::string& lines)
{
    return "00 ALU: ADDR(2) CNT(1)\n" + lines + "\n01 NOP\n\nEND_OF_PROGRAM\n";
}

// One operand and the text it should give as the first source of a MOV.
struct OperandCase
{
    Src src;
    // Belongs to the instruction, not to the source, and shows only when the source is relative.
    uint32_t indexMode;
    const char* text;
};

class OperandText : public testing::TestWithParam<OperandCase>
{
};

// Each case is a group of its own, numbered 00, which matters for the cases that read PV or PS.
TEST_P(OperandText, AsSourceOfMov)
{
    const OperandCase& c = GetParam();
    const Words slots = w(Alu{.op = Op2Inst::Mov, .src0 = c.src, .last = true, .indexMode = c.indexMode});
    // The four literal words are 1, -0.5, 2 and -3 for x, y, z and w. They are there in every
    // case, also where the operand is no literal; a group without literals ends before them and
    // the clause has no slot left to list them.
    EXPECT_EQ(oneGroup(slots, {0x3F800000, 0xBF000000, 0x40000000, 0xC0400000}),
              oneGroupText(std::string("  00 x: MOV             R0.x, ") + c.text + "\n"));
}

// The register ranges show at their edges. Selector 112 is still R112, while 113 to 127 count down
// as T14 to T0, 127 minus the selector. Selector 191 is bank 1 entry 31, as 191 - 160, and 300 is
// C44, as 300 - 256. Group 00 has no predecessor, so PV and PS take 0 - 1 in 32 unsigned bits,
// 4294967295. A negated negative literal keeps both signs, "--0.5f", whereas selector 251 reads -1
// with or without neg. ABS encloses the sign and the index.
INSTANTIATE_TEST_SUITE_P(
    Selectors, OperandText,
    testing::Values(
        OperandCase{{.sel = 1, .chan = 2, .neg = true, .abs = true}, 0, "ABS(-R1.z)"},
        OperandCase{{.sel = 112}, 0, "R112.x"}, OperandCase{{.sel = 113}, 0, "T14.x"},
        OperandCase{{.sel = 127, .chan = 1}, 0, "T0.y"}, OperandCase{{.sel = 130, .chan = 3}, 0, "KCACHEBANK0_2.w"},
        OperandCase{{.sel = 191}, 0, "KCACHEBANK1_31.x"}, OperandCase{{.sel = 200}, 0, ".x"},
        OperandCase{{.sel = 243, .chan = 3}, 0, ".w"}, OperandCase{{.sel = 244}, 0, "__UNK_Src1DoubleLSW__.x"},
        OperandCase{{.sel = 245}, 0, "__UNK_Src1DoubleMSW__.x"},
        OperandCase{{.sel = 246}, 0, "__UNK_Src05DoubleLSW__.x"},
        OperandCase{{.sel = 247}, 0, "__UNK_Src05DoubleMSW__.x"}, OperandCase{{.sel = 248}, 0, "0.0f.x"},
        OperandCase{{.sel = 249, .chan = 1}, 0, "1.0f.y"}, OperandCase{{.sel = 250}, 0, "1.x"},
        OperandCase{{.sel = 251}, 0, "-1.x"}, OperandCase{{.sel = 251, .neg = true}, 0, "-1.x"},
        OperandCase{{.sel = 252, .abs = true}, 0, "ABS(0.5f.x)"}, OperandCase{{.sel = 253}, 0, "1f.x"},
        OperandCase{{.sel = 253, .chan = 1, .neg = true}, 0, "--0.5f.y"},
        OperandCase{{.sel = 253, .chan = 3}, 0, "-3f.w"}, OperandCase{{.sel = 254, .chan = 2}, 0, "PV4294967295.z"},
        OperandCase{{.sel = 255}, 0, "PS4294967295.x"}, OperandCase{{.sel = 300, .chan = 1}, 0, "C44.y"},
        OperandCase{{.sel = 511, .chan = 3}, 0, "C255.w"}, OperandCase{{.sel = 5, .rel = true}, 0, "R5[AR.x].x"},
        OperandCase{{.sel = 5, .abs = true, .rel = true}, 3, "ABS(R5[AR.w].x)"},
        OperandCase{{.sel = 300, .rel = true}, 4, "C44[AL].x"},
        OperandCase{{.sel = 5, .rel = true}, 6, "R5[__UNK_INDEXMODE(6)__].x"}));

// Literal words as a float instruction reads them: C's printf("%g") of the
// widened single where those six digits read back to the same bits, else the
// shortest text that does.
struct LiteralCase
{
    // The bits of the single, given as a word so that NaNs, denormals and the sign of zero are
    // exact.
    uint32_t word;
    // Without the "f.x" that the test adds for the suffix and the channel.
    const char* text;
};

class LiteralText : public testing::TestWithParam<LiteralCase>
{
};

// A MOV that reads literal x and ends its group, so the literal slot follows at once.
Words movLiteral()
{
    return w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::Literal)}, .last = true});
}

TEST_P(LiteralText, InChannelX)
{
    const LiteralCase& c = GetParam();
    // Literals come in pairs, so the unused y word is given as 0 to fill the slot.
    EXPECT_EQ(oneGroup(movLiteral(), {c.word, 0}),
              oneGroupText(std::string("  00 x: MOV             R0.x, ") + c.text + "f.x\n"));
}

// The values stand at the turning points of %g: 99999 is still written out while 1e+06 takes an
// exponent, and 0.0001 is written out while 1e-06 is not. For 0x3F800001 six digits would give
// "1", which reads back as 0x3F800000, so the longer 1.0000001 is expected. A NaN keeps its sign
// and loses its payload.
INSTANTIATE_TEST_SUITE_P(
    Words, LiteralText,
    testing::Values(LiteralCase{0x3F800000, "1"}, LiteralCase{0x3FC00000, "1.5"}, LiteralCase{0x358637BD, "1e-06"},
                    LiteralCase{0x33D6BF95, "1e-07"}, LiteralCase{0x4B189680, "1e+07"},
                    LiteralCase{0x49742400, "1e+06"}, LiteralCase{0x47C34F80, "99999"},
                    LiteralCase{0x38D1B717, "0.0001"}, LiteralCase{0x3DCCCCCD, "0.1"}, LiteralCase{0x00000000, "0"},
                    LiteralCase{0x80000000, "-0"}, LiteralCase{0x00000001, "1.4013e-45"},
                    // six digits lose these bits
                    LiteralCase{0x40490FDB, "3.1415927"}, LiteralCase{0x3F800001, "1.0000001"},
                    LiteralCase{0x12345678, "5.6904566e-28"}, LiteralCase{0x7F7FFFFF, "3.4028235e+38"},
                    LiteralCase{0x00000003, "4.2039e-45"}, LiteralCase{0x4B7FFFFF, "16777215"},
                    LiteralCase{0x7F800000, "inf"}, LiteralCase{0xFF800000, "-inf"}, LiteralCase{0x7FC00000, "nan"},
                    LiteralCase{0xFFC00000, "-nan"}, LiteralCase{0x7F800001, "nan"}, LiteralCase{0xFFFFFFFF, "-nan"}));

TEST(LiteralText, RandomWordsReadBackToTheirBits)
{
    // A fixed seed gives the same words on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    const std::string prefix = "  00 x: MOV             R0.x, ";
    for (int i = 0; i < 2000; ++i)
    {
        const uint32_t word = uint32_t(random());
        float value;
        // Copies the bits, as a conversion would change the value and a pointer cast would break
        // the aliasing rules.
        std::memcpy(&value, &word, sizeof value);
        if (std::isnan(value))
        {
            continue; // no decimal text carries a NaN's payload; the table above holds their texts
        }
        const std::string text = oneGroup(movLiteral(), {word, 0});
        const size_t start = text.find(prefix) + prefix.size();
        // The search includes the channel and the newline, so an f within the number does not end
        // it early: in "inff.x" the match starts at the second f and leaves "inf", which strtof
        // reads as infinity.
        const size_t end = text.find("f.x\n", start);
        ASSERT_NE(end, std::string::npos) << text;
        const std::string literal = text.substr(start, end - start);
        const float readBack = std::strtof(literal.c_str(), nullptr);
        uint32_t readBits;
        std::memcpy(&readBits, &readBack, sizeof readBits);
        // Compares bits and not floats, since 0 == -0 would hide a lost sign.
        ASSERT_EQ(readBits, word) << literal;
        char sixDigits[64];
        std::snprintf(sixDigits, sizeof sixDigits, "%g", double(value));
        // The other half of the rule: where six digits are enough, the text must be exactly those
        // digits and not merely one that reads back. For 0x3DCCCCCD that demands "0.1". The first
        // check alone would also pass a longer text.
        if (std::strtof(sixDigits, nullptr) == value)
        {
            ASSERT_EQ(literal, sixDigits) << std::hex << word;
        }
    }
}

// An instruction that reads integers reads its literals as integers, signed
// or unsigned as its sources are; the others read singles.
TEST(LiteralText, IntegerInstructionsReadIntegers)
{
    // The two sources are shared by several opcodes below, so the same word appears under
    // different readings. The second is negated to show that the sign is put before the number
    // whatever the number's own sign.
    const Src literalX = {.sel = sel(Selector::Literal)};
    const Src literalY = {.sel = sel(Selector::Literal), .chan = 1, .neg = true};
    Words slots = w(Alu{.op = Op2Inst::XorInt, .src0 = {.sel = sel(Selector::PreviousScalar)}, .src1 = literalX});
    append(slots, w(Alu{.op = Op2Inst::AddInt, .dstChan = 1, .src0 = literalY, .src1 = literalX}));
    append(slots, w(Alu{.op = Op2Inst::MaxUint, .dstChan = 2, .src0 = literalY, .src1 = {.sel = 1}}));
    append(slots, w(Alu{.op = Op3Inst::CndeInt, .dstChan = 3, .src2 = literalY}));
    // The result is an integer but the source is a float, so the literal has to print as a single
    // with its f. Channel x is already taken by the XOR_INT, which sends this instruction to t.
    append(slots, w(Alu{.op = Op2Inst::FltToInt, .src0 = literalX, .last = true}));
    // 0x12345678 is 305419896 as an integer and 5.6904566e-28 as a single. 0xFFFFFFFB is -5 signed
    // and 4294967291 unsigned, so the negated source reads --5 under ADD_INT and -4294967291 under
    // MAX_UINT. Integers carry no f suffix.
    EXPECT_EQ(oneGroup(slots, {0x12345678, 0xFFFFFFFB}),
              oneGroupText("  00 x: XOR_INT         R0.x, PS4294967295.x, 305419896.x\n"
                           "     y: ADD_INT         R0.y, --5.y, 305419896.x\n"
                           "     z: MAX_UINT        R0.z, -4294967291.y, R1.x\n"
                           "     w: CNDE_INT        R0.w, R0.x, R0.x, --5.y\n"
                           "     t: FLT_TO_INT      R0.x, 5.6904566e-28f.x\n"));
}

TEST(Disassembler, InstructionFields)
{
    // A long name runs into the destination; NOP without write mask; an
    // unknown opcode padded like a name; OP3 bit 4 is part of SRC2_SEL.
    Words slots = w(Alu{.op = Op2Inst::PredSetgePushInt, .dstChan = 1, .src0 = {.sel = 1}, .src1 = {.sel = 2}});
    // The write mask is off, so the destination reads ____, and NOP lists no sources.
    append(slots, w(Alu{.op = Op2Inst::Nop, .dstChan = 2, .writeMask = false}));
    // A number without a known opcode still shows its destination, but no sources, as it is not
    // known how many it has.
    append(slots, w(Alu{.op = Op2Inst(93), .dstChan = 3}));
    // The write mask is given as false on purpose: the three-source form still prints R4.x, and
    // selector 16 must arrive whole as R16.
    append(slots, w(Alu{.op = Op3Inst::Muladd, .dstGpr = 4, .src2 = {.sel = 16}, .writeMask = false}));
    // Channel y is taken by the first instruction, so this one goes to t while its destination
    // still reads R5.y.
    append(slots, w(Alu{.op = Op3Inst(27), .dstGpr = 5, .dstChan = 1, .last = true}));
    // The name column is 16 wide. PRED_SETGE_PUSH_INT has 19 letters and so meets R0.y without a
    // space, while __UNK_OP2(93)__ has 15 and leaves one. The lines keep the program's order, so x
    // may come after w.
    EXPECT_EQ(oneGroup(slots), oneGroupText("  00 y: PRED_SETGE_PUSH_INTR0.y, R1.x, R2.x\n"
                                            "     z: NOP             ____\n"
                                            "     w: __UNK_OP2(93)__ R0.w\n"
                                            "     x: MULADD          R4.x, R0.x, R0.x, R16.x\n"
                                            "     t: __UNK_OP3(27)__ R5.y\n"));
}

// Pins the order behind the operands: output modifier, then bank swizzle, then CLAMP. The values
// 1, 2 and 3 of the modifier give M2, M4 and D2.
TEST(Disassembler, InstructionModifiers)
{
    Words slots = w(Alu{.op = Op2Inst::Add,
                        .dstGpr = 5,
                        .src0 = {.sel = 1, .abs = true},
                        .src1 = {.sel = 2, .neg = true, .abs = true},
                        .dstRel = true,
                        .indexMode = 0,
                        .omod = 1,
                        .bankSwizzle = 1,
                        .clamp = true});
    append(slots, w(Alu{.op = Op2Inst::Mul, .dstChan = 1, .omod = 2, .bankSwizzle = 5}));
    // Swizzle 6 has no name and prints nothing, just as the default 0 does.
    append(slots, w(Alu{.op = Op2Inst::Mul, .dstChan = 2, .omod = 3, .bankSwizzle = 6}));
    // An index mode without a name shows as an unknown marker inside the brackets; the destination
    // uses the same index text as a relative source.
    append(slots, w(Alu{.op = Op2Inst::Mov, .dstGpr = 5, .dstChan = 3, .dstRel = true, .indexMode = 6}));
    // Here the swizzle prints its VEC name although the instruction sits on t. The three-source
    // form has no output modifier to show.
    append(slots, w(Alu{.op = Op3Inst::MuladdM2, .last = true, .bankSwizzle = 4, .clamp = true}));
    EXPECT_EQ(oneGroup(slots),
              oneGroupText("  00 x: ADD             R5[AR.x].x, ABS(R1.x), ABS(-R2.x) OMOD_M2 VEC_021 CLAMP\n"
                           "     y: MUL             R0.y, R0.x, R0.x OMOD_M4 VEC_210\n"
                           "     z: MUL             R0.z, R0.x, R0.x OMOD_D2\n"
                           "     w: MOV             R5[__UNK_INDEXMODE(6)__].w, R0.x\n"
                           "     t: MULADD_M2       R0.x, R0.x, R0.x, R0.x VEC_201 CLAMP\n"));
}

TEST(Disassembler, GroupsLiteralsAndUnits)
{
    // Two MOVs to x go to x and t; the literal in channel w of the group is
    // word 1 of its second literal slot; NOT_INT shows one source; group 1
    // reads PV0 and PS0 and a literal in source 1 of a one-source MOV.
    Words slots = w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::Literal), .chan = 3}});
    // The second write to channel x in one group has to go to t, as x is taken.
    append(slots, w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = 1}}));
    // Source 1 is set to R3 so that it would appear if NOT_INT were taken for a two-source
    // instruction.
    append(slots, w(Alu{.op = Op2Inst::NotInt, .dstChan = 2, .src0 = {.sel = 2}, .src1 = {.sel = 3}, .last = true}));
    // Two literal slots, because channel w is word 3. The value 0x40000000 is 2, and the zeros
    // before it would show as 0f if the wrong word were picked.
    append(slots, {0, 0, 0, 0x40000000});
    append(slots, w(Alu{.op = Op2Inst::Add,
                        .src0 = {.sel = sel(Selector::PreviousVector), .chan = 2},
                        .src1 = {.sel = sel(Selector::PreviousScalar)}}));
    // MOV does not print its second source, yet the literal named there still makes the group own
    // a literal slot. Without that, the slot after it, still inside the clause, would be taken for
    // another instruction.
    append(slots, w(Alu{.op = Op2Inst::Mov, .dstChan = 1, .src1 = {.sel = sel(Selector::Literal)}, .last = true}));
    append(slots, {0x3F800000, 0});
    const Words program =
        ProgramBuilder(2)
            .at(0, w(AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 7}))
            .at(1, w(Cf{.inst = CfInst::Nop, .addr = 0, .popCount = 0, .count = 0, .endOfProgram = true}))
            .at(2, slots)
            .words;
    // CNT(8) adds up as three instructions and two literal slots for group 00, then two
    // instructions and one literal slot for group 01.
    EXPECT_EQ(disassemble(program), "00 ALU: ADDR(2) CNT(8)\n"
                                    "  00 x: MOV             R0.x, 2f.w\n"
                                    "     t: MOV             R0.x, R1.x\n"
                                    "     z: NOT_INT         R0.z, R2.x\n"
                                    "\n"
                                    "  01 x: ADD             R0.x, PV0.z, PS0.x\n"
                                    "     y: MOV             R0.y, R0.x\n"
                                    "\n"
                                    "01 NOP\n"
                                    "\n"
                                    "END_OF_PROGRAM\n");
}

// The vertex fetch inside the TEX clause is not listed but counts, so the listed numbers jump from
// 02 to 04. Were hidden fetches left out of the count, the last clause would start at 04 and read
// PV3.
TEST(Disassembler, GroupNumbersRunAcrossClauses)
{
    // ALU (groups 00, 01), TEX of three (02-04, the middle one a vertex fetch),
    // ALU starting at 05 whose PV reads the last fetch's number.
    Words program =
        ProgramBuilder(6)
            .at(0, w(AluCf{.inst = AluCfInst::Alu, .addr = 4, .count = 1}))
            .at(1, w(Cf{.inst = CfInst::Tex, .addr = 6, .popCount = 0, .count = 2}))
            .at(2, w(AluCf{.inst = AluCfInst::Alu, .addr = 12, .count = 0}))
            .at(3, w(Cf{.inst = CfInst::Nop, .addr = 0, .popCount = 0, .count = 0, .endOfProgram = true}))
            .at(4, w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = 1}, .last = true}))
            .at(5, w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::PreviousVector)}, .last = true}))
            .at(6, fetch(Fetch{.dstGpr = 1, .srcSel = {0, 1, 4, 4}}))
            .at(8, fetch(Fetch{.inst = TexInst::VtxFetch, .srcSel = {0, 1, 4, 4}}))
            .at(10, fetch(Fetch{.dstGpr = 127, .srcGpr = 112, .srcSel = {0, 1, 4, 4}}))
            .at(12, w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::PreviousVector)}, .last = true}))
            .words;
    // The third fetch also shows the edge of the register names in fetches: destination 127 is T0
    // while source 112 is still R112, the same split as for ALU operands.
    EXPECT_EQ(disassemble(program), "00 ALU: ADDR(4) CNT(2)\n"
                                    "  00 x: MOV             R0.x, R1.x\n"
                                    "\n"
                                    "  01 x: MOV             R0.x, PV0.x\n"
                                    "\n"
                                    "01 TEX: ADDR(6) CNT(3)\n"
                                    "  02 SAMPLE R1.xyzw, R0.xy00, t0, s0\n"
                                    "  04 SAMPLE T0.xyzw, R112.xy00, t0, s0\n"
                                    "\n"
                                    "02 ALU: ADDR(12) CNT(1)\n"
                                    "  05 x: MOV             R0.x, PV4.x\n"
                                    "\n"
                                    "03 NOP\n"
                                    "\n"
                                    "END_OF_PROGRAM\n");
}

TEST(Disassembler, FetchFields)
{
    // COUNT 7 lists eight fetches; raw offsets; a bias without offsets; all
    // coordinate types unnormalised before BFM and FWQ; vertex and memory
    // fetches take numbers but print nothing.
    ProgramBuilder builder(2);
    // Eight fetches of two slots each fill the slots 2 to 17, and the builder grows with each.
    builder.at(0, w(Cf{.inst = CfInst::Tex, .addr = 2, .popCount = 0, .count = 7}))
        .at(1, w(Cf{.inst = CfInst::Nop, .addr = 0, .popCount = 0, .count = 0, .endOfProgram = true}));
    // One offset that is not zero is enough to print all three, the zero among them.
    builder.at(2, fetch(Fetch{.inst = TexInst::Ld, .srcSel = {0, 1, 4, 4}, .offset = {0, 31, 16}}));
    // The bias prints without an OFFSET before it, so the two are decided apart from each other.
    builder.at(4, fetch(Fetch{.inst = TexInst::SampleCGLz, .srcSel = {0, 1, 4, 4}, .lodBias = 127}));
    builder.at(6, fetch(Fetch{.inst = TexInst::VtxSemantic, .srcSel = {0, 1, 4, 4}}));
    builder.at(8, fetch(Fetch{.inst = TexInst::Mem, .srcSel = {0, 1, 4, 4}}));
    // All four types are 0, which gives the four UNORM marks, and the two flags follow them in the
    // order BFM, FWQ.
    builder.at(10, fetch(Fetch{.inst = TexInst::GetTextureInfo,
                               .srcSel = {0, 1, 4, 4},
                               .coordType = {0, 0, 0, 0},
                               .bcFracMode = true,
                               .fetchWholeQuad = true}));
    // Selectors 4 to 7 print as 0, 1, a question mark for the 6 that has no meaning of its own,
    // and an underscore.
    builder.at(12,
               fetch(Fetch{.inst = TexInst::Fetch4, .dstSel = {4, 5, 6, 7}, .srcSel = {3, 2, 1, 0}, .srcRel = true}));
    builder.at(14, fetch(Fetch{.inst = TexInst::VtxFetch, .srcSel = {0, 1, 4, 4}}));
    // The highest resource and sampler numbers, 255 and 31, to show that neither field is cut
    // short.
    builder.at(16, fetch(Fetch{.inst = TexInst::SampleC, .srcSel = {0, 1, 4, 4}, .resourceId = 255, .samplerId = 31}));
    // The numbers 02, 03 and 06 are absent: they belong to the two vertex fetches and the memory
    // fetch, which a TEX clause leaves out.
    EXPECT_EQ(disassemble(builder.words),
              "00 TEX: ADDR(2) CNT(8)\n"
              "  00 LD R0.xyzw, R0.xy00, t0, s0 OFFSET(0, 31, 16)\n"
              "  01 SAMPLE_C_G_LZ R0.xyzw, R0.xy00, t0, s0 LOD_BIAS(127)\n"
              "  04 GET_TEXTURE_INFO R0.xyzw, R0.xy00, t0, s0 CTX_UNORM CTY_UNORM CTZ_UNORM CTW_UNORM BFM FWQ\n"
              "  05 FETCH4 R0.01?_, __UNK_REL(1)__R0.wzyx, t0, s0\n"
              "  07 SAMPLE_C R0.xyzw, R0.xy00, t255, s31\n"
              "\n"
              "01 NOP\n"
              "\n"
              "END_OF_PROGRAM\n");
}

TEST(Disassembler, ControlFlowInstructions)
{
    // Each append is one slot, so the position in this list is the number that the line is printed
    // with.
    Words program;
    append(program, w(Cf{.inst = CfInst::LoopStart, .addr = 7}));
    append(program, w(Cf{.inst = CfInst::LoopStartDx10, .addr = 6})); // nested
    append(program, w(Cf{.inst = CfInst::Jump, .addr = 9, .popCount = 1}));
    append(program, w(Cf{.inst = CfInst::Else, .addr = 3, .popCount = 2}));
    append(program, w(Cf{.inst = CfInst::LoopEnd, .addr = 2}));
    // A LOOP_END prints at the depth of the loop's body and steps out afterwards: the first one
    // stands four spaces in, this one two.
    append(program, w(Cf{.inst = CfInst::LoopEnd, .addr = 1}));
    // The depth stays at 0 here; counting below it would wrap an unsigned depth or indent wrongly
    // from there on.
    append(program, w(Cf{.inst = CfInst::LoopEnd, .addr = 1})); // with nothing left to close
    append(program, w(Cf{.inst = CfInst::Vtx, .addr = 20}));    // its clause lies outside
    append(program, w(Cf{.inst = CfInst::CallFs}));
    // END_PROGRAM is an ordinary instruction for the walk. It is the end flag on the MEM_STREAM0
    // below that stops the listing.
    append(program, w(Cf{.inst = CfInst::EndProgram}));
    append(program, w(Cf{.inst = CfInst(31)}));                                // no name
    append(program, w(Cf{.inst = CfInst::LoopStartNoAl, .addr = 0xFFFFFFFF})); // full 32-bit ADDR
    append(program, w(Export{.inst = ExportInst::Exp, .type = ExportType::Position, .arrayBase = 60, .rwGpr = 1}));
    // A type without a name leaves the target empty, so the comma follows the colon directly. The
    // selectors 7, 6, 5, 4 print as _?10.
    append(program, w(Export{.inst = ExportInst::ExpDone, .type = ExportType(3), .sel = {7, 6, 5, 4}}));
    // The largest values, 8191 for a 13-bit base and 127 for the register. Exports print registers
    // above 112 as R127, not as T0 as the ALU and the fetches do.
    append(program, w(Export{.inst = ExportInst::Exp, .type = ExportType::Param, .arrayBase = 8191, .rwGpr = 127}));
    // Followed by a NOP that must not be listed, since this slot carries the end flag.
    append(program, w(Export{.inst = ExportInst::MemStream0, .endOfProgram = true}));
    append(program, w(Cf{.inst = CfInst::Nop}));
    // The loop opened at 11 is never closed, so the lines after it stay indented, while
    // END_OF_PROGRAM is written at the margin.
    EXPECT_EQ(disassemble(program), "00 LOOP_START FAIL_JUMP_ADDR(7)\n"
                                    "\n"
                                    "  01 LOOP_START_DX10 FAIL_JUMP_ADDR(6)\n"
                                    "\n"
                                    "    02 JUMP POP_CNT(1) ADDR(9)\n"
                                    "\n"
                                    "    03 ELSE POP_CNT(2) ADDR(3)\n"
                                    "\n"
                                    "    04 LOOP_END PASS_JUMP_ADDR(2)\n"
                                    "\n"
                                    "  05 LOOP_END PASS_JUMP_ADDR(1)\n"
                                    "\n"
                                    "06 LOOP_END PASS_JUMP_ADDR(1)\n"
                                    "\n"
                                    "07 VTX: ADDR(20) CNT(1)\n"
                                    "\n"
                                    "08 CALL_FS\n"
                                    "\n"
                                    "09 END_PROGRAM\n"
                                    "\n"
                                    "10 __UNK_CF(31)__\n"
                                    "\n"
                                    "11 LOOP_START_NO_AL FAIL_JUMP_ADDR(4294967295)\n"
                                    "\n"
                                    "  12 EXP: POS60, R1.xyzw\n"
                                    "\n"
                                    "  13 EXP_DONE: , R0._?10\n"
                                    "\n"
                                    "  14 EXP: PARAM8191, R127.xyzw\n"
                                    "\n"
                                    "  15 MEM_STREAM0\n"
                                    "\n"
                                    "END_OF_PROGRAM\n");
}

// Every plain CF instruction prints its name; the flow instructions that jump
// or pop print their pop count and target, as JUMP does.
TEST(Disassembler, EveryControlFlowInstructionIsNamed)
{
    struct Case
    {
        CfInst inst;
        const char* text;
    };
    // Each case gets the same ADDR 9 and POP_CNT 1. Instructions such as RETURN and WAIT_ACK must
    // drop them, which a zero could not have shown as clearly.
    const Case cases[] = {
        {CfInst::LoopContinue, "LOOP_CONTINUE POP_CNT(1) ADDR(9)"},
        {CfInst::LoopBreak, "LOOP_BREAK POP_CNT(1) ADDR(9)"},
        {CfInst::Push, "PUSH POP_CNT(1) ADDR(9)"},
        {CfInst::PushElse, "PUSH_ELSE POP_CNT(1) ADDR(9)"},
        {CfInst::Pop, "POP POP_CNT(1) ADDR(9)"},
        {CfInst::PopJump, "POP_JUMP POP_CNT(1) ADDR(9)"},
        {CfInst::PopPush, "POP_PUSH POP_CNT(1) ADDR(9)"},
        {CfInst::PopPushElse, "POP_PUSH_ELSE POP_CNT(1) ADDR(9)"},
        {CfInst::Call, "CALL POP_CNT(1) ADDR(9)"},
        {CfInst::Kill, "KILL POP_CNT(1) ADDR(9)"},
        {CfInst::Return, "RETURN"},
        {CfInst::EmitVertex, "EMIT_VERTEX"},
        {CfInst::EmitCutVertex, "EMIT_CUT_VERTEX"},
        {CfInst::CutVertex, "CUT_VERTEX"},
        {CfInst::WaitAck, "WAIT_ACK"},
        {CfInst::TexAck, "TEX_ACK"},
        {CfInst::VtxAck, "VTX_ACK"},
        {CfInst::VtxTcAck, "VTX_TC_ACK"},
        {CfInst(30), "__UNK_CF(30)__"},
        {CfInst(31), "__UNK_CF(31)__"},
    };
    for (const Case& c : cases)
    {
        // A single slot with the end flag is a whole program, so each case stands alone and is
        // numbered 00.
        EXPECT_EQ(disassemble(w(Cf{.inst = c.inst, .addr = 9, .popCount = 1, .endOfProgram = true})),
                  std::string("00 ") + c.text + "\n\nEND_OF_PROGRAM\n");
    }
}

// The export class's memory writes print their names alone; the numbers the
// instruction set leaves unused read as unknown.
TEST(Disassembler, EveryExportClassInstructionIsNamed)
{
    struct Case
    {
        // A plain number rather than the enum, so that values without an enumerator can stand in
        // the same table.
        uint32_t inst;
        const char* text;
    };
    // The unknown numbers lie next to the named ones, such as 57 and 59 around MEM_EXPORT, to
    // catch a range drawn one too wide. The two exports that print a target and a register are
    // tested with the control-flow instructions.
    const Case cases[] = {
        {32, "MEM_STREAM0"},    {33, "MEM_STREAM1"},    {34, "MEM_STREAM2"},    {35, "MEM_STREAM3"},
        {36, "MEM_SCRATCH"},    {37, "MEM_REDUCTION"},  {38, "MEM_RING"},       {58, "MEM_EXPORT"},
        {41, "__UNK_CF(41)__"}, {57, "__UNK_CF(57)__"}, {59, "__UNK_CF(59)__"}, {63, "__UNK_CF(63)__"},
    };
    for (const Case& c : cases)
    {
        // Register 5 is set so that an operand would be seen if a memory write printed one.
        EXPECT_EQ(disassemble(w(Export{.inst = ExportInst(c.inst), .rwGpr = 5, .endOfProgram = true})),
                  std::string("00 ") + c.text + "\n\nEND_OF_PROGRAM\n");
    }
}

// A VTX or VTX_TC clause lists every instruction as a vertex fetch, numbered
// on from the groups before it.
TEST(Disassembler, VertexFetchClauses)
{
    ProgramBuilder builder(4);
    builder.at(0, w(AluCf{.inst = AluCfInst::Alu, .addr = 4, .count = 0}))
        .at(1, w(Cf{.inst = CfInst::Vtx, .addr = 6, .count = 1}))
        .at(2, w(Cf{.inst = CfInst::VtxTc, .addr = 10, .count = 2}))
        .at(3, w(Cf{.inst = CfInst::Nop, .endOfProgram = true}))
        .at(4, w(Alu{.op = Op2Inst::Mov, .last = true}));
    // Does for a vertex fetch what the helper fetch does for a texture fetch: four words over two
    // slots.
    const auto vtx = [](const VtxFetch& insn)
    {
        const std::array<uint32_t, 4> words = latte::encode::encode(insn);
        return Words(words.begin(), words.end());
    };
    builder.at(6, vtx(VtxFetch{.bufferId = 2, .srcGpr = 2, .dstGpr = 3}));
    // Uses the top of the ranges: buffer 175, offset 65535, source register 127, which reads T0.
    // Both relative flags are set, and each register gets its own marker.
    builder.at(8, vtx(VtxFetch{.inst = TexInst::VtxSemantic,
                               .bufferId = 175,
                               .srcGpr = 127,
                               .srcSelX = 3,
                               .dstGpr = 112,
                               .dstSel = {3, 7, 4, 5},
                               .dataFormat = 13,
                               .offset = 65535,
                               .srcRel = true,
                               .dstRel = true}));
    builder.at(10, vtx(VtxFetch{.dataFormat = 33}));
    // Format 48 is set but must not appear: with USE_CONST_FIELDS that text takes the place of the
    // format.
    builder.at(12, vtx(VtxFetch{.srcSelX = 1, .dataFormat = 48, .offset = 16, .useConstFields = true}));
    // Format 0 has a name, FMT_INVALID, and differs in that from 33, which has none and prints as
    // unknown.
    builder.at(14, vtx(VtxFetch{.dataFormat = 0}));
    // Unlike in a TEX clause, the vertex fetches are listed here, and OFFSET prints even when it
    // is 0. The numbers 01 to 05 run on through both clauses.
    EXPECT_EQ(disassemble(builder.words),
              "00 ALU: ADDR(4) CNT(1)\n"
              "  00 x: MOV             R0.x, R0.x\n"
              "\n"
              "01 VTX: ADDR(6) CNT(2)\n"
              "  01 VTX_FETCH R3.xyzw, R2.x, b2 FMT_32_32_32_32_FLOAT OFFSET(0)\n"
              "  02 VTX_SEMANTIC __UNK_REL(1)__R112.w_01, __UNK_REL(1)__T0.w, b175 FMT_32 OFFSET(65535)\n"
              "\n"
              "02 VTX_TC: ADDR(10) CNT(3)\n"
              "  03 VTX_FETCH R0.xyzw, R0.x, b0 __UNK_FMT(33)__ OFFSET(0)\n"
              "  04 VTX_FETCH R0.xyzw, R0.y, b0 USE_CONST_FIELDS OFFSET(16)\n"
              "  05 VTX_FETCH R0.xyzw, R0.x, b0 FMT_INVALID OFFSET(0)\n"
              "\n"
              "03 NOP\n"
              "\n"
              "END_OF_PROGRAM\n");
}

// PRED_SEL follows the operands, before the flags.
TEST(Disassembler, PredicateSelection)
{
    // The values 2 and 3 print as zero and one, 1 has no name, and the default 0 prints nothing.
    // The flag is set as well, to pin that the predicate stands before it.
    Words slots = w(Alu{.op = Op2Inst::Add, .src1 = {.sel = 1}, .predSel = 2, .updatePred = true});
    append(slots, w(Alu{.op = Op2Inst::Mov, .dstChan = 1, .predSel = 3, .clamp = true}));
    append(slots, w(Alu{.op = Op2Inst::Mov, .dstChan = 2, .predSel = 1}));
    append(slots, w(Alu{.op = Op3Inst::Muladd, .dstChan = 3, .last = true, .predSel = 2}));
    // The three-source form shows the predicate in the same place as the others.
    EXPECT_EQ(oneGroup(slots), oneGroupText("  00 x: ADD             R0.x, R0.x, R1.x Pred_sel_zero UPDATE_PRED\n"
                                            "     y: MOV             R0.y, R0.x Pred_sel_one CLAMP\n"
                                            "     z: MOV             R0.z, R0.x __UNK_PRED_SEL(1)__\n"
                                            "     w: MULADD          R0.w, R0.x, R0.x, R0.x Pred_sel_zero\n"));
}

// Loop starts without their ends would indent every later line further, and
// the text would grow as the square of the program; past 32 levels the
// indentation stays, a clause still indents its own lines, and only the
// LOOP_ENDs back inside 32 levels take it away again.
TEST(Disassembler, LoopIndentationStopsAt32Levels)
{
    // Eight levels more than the limit of 32, so that the flat part is long enough to be seen on
    // the way in and on the way out.
    constexpr uint32_t starts = 40;
    // Two ends more than starts, to check that the depth also stops at 0.
    constexpr uint32_t ends = starts + 2;
    // The clause lies behind all control flow: 40 starts, the ALU instruction, 42 ends and the NOP
    // fill the slots 0 to 83, so it starts at 84.
    const uint32_t clauseSlot = starts + 1 + ends + 1;
    ProgramBuilder program(0);
    for (uint32_t i = 0; i < starts; ++i)
    {
        program.at(i, w(Cf{.inst = CfInst::LoopStart}));
    }
    program.at(starts, w(AluCf{.inst = AluCfInst::Alu, .addr = clauseSlot, .count = 0}));
    for (uint32_t i = 0; i < ends; ++i)
    {
        program.at(starts + 1 + i, w(Cf{.inst = CfInst::LoopEnd}));
    }
    program.at(starts + 1 + ends, w(Cf{.inst = CfInst::Nop, .endOfProgram = true}));
    program.at(clauseSlot, w(Alu{.op = Op2Inst::Mov, .dstGpr = 1, .last = true}));

    // Two spaces for each level, held at 64 from level 32 on.
    const auto indent = [](uint32_t depth) { return std::string(std::size_t{2} * std::min(depth, 32u), ' '); };
    // Line numbers have at least two digits and grow as needed.
    const auto number = [](uint32_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    std::string expected;
    for (uint32_t i = 0; i < starts; ++i)
    {
        // A start prints at the depth outside its loop, so the first stands at the margin and
        // number i at level i.
        expected += indent(i) + number(i) + " LOOP_START FAIL_JUMP_ADDR(0)\n\n";
    }
    expected += indent(starts) + number(starts) + " ALU: ADDR(" + std::to_string(clauseSlot) + ") CNT(1)\n";
    // The clause's lines stand two spaces further in than their header, also at the limit: 66
    // spaces against 64.
    expected += indent(starts) + "  00 x: MOV             R1.x, R0.x\n\n";
    for (uint32_t i = 0; i < ends; ++i)
    {
        // The depth goes on counting past 32 even though the indentation does not. The ends 0 to 8
        // have depths 40 to 32 and keep 64 spaces; end 9 at depth 31 is the first to move out. The
        // last two ends have nothing to close and stay at 0.
        const uint32_t depth = i < starts ? starts - i : 0;
        expected += indent(depth) + number(starts + 1 + i) + " LOOP_END PASS_JUMP_ADDR(0)\n\n";
    }
    expected += number(starts + 1 + ends) + " NOP\n\nEND_OF_PROGRAM\n";
    EXPECT_EQ(disassemble(program.words), expected);
}

TEST(Disassembler, WalkEnds)
{
    // An empty program gives no text at all, not even the END_OF_PROGRAM line.
    EXPECT_EQ(disassemble({}), "");
    // Bit 21 of an ALU clause instruction is part of COUNT, not the end; without
    // END_OF_PROGRAM the walk runs to the last whole slot; line numbers pass 99.
    Words program = w(AluCf{.inst = AluCfInst::Alu, .addr = 500, .count = 8});
    // One hundred NOPs without the end flag bring the last line number to 100, one digit more than
    // the usual two.
    for (int i = 1; i < 101; ++i)
    {
        append(program, w(Cf{.inst = CfInst::Nop}));
    }
    program.push_back(0xFFFFFFFF); // an incomplete last slot
    // The ALU clause lies outside, so its header stands alone, without the blank line that a
    // listed group would bring.
    std::string expected = "00 ALU: ADDR(500) CNT(9)\n";
    for (int i = 1; i < 101; ++i)
    {
        if (i < 10)
        {
            expected += '0';
        }
        expected += std::to_string(i);
        expected += " NOP\n\n";
    }
    // The text ends after the last NOP: END_OF_PROGRAM appears only when an instruction carries
    // the flag.
    EXPECT_EQ(disassemble(program), expected);
}

TEST(Disassembler, NeverReadsOutsideTheProgram)
{
    // A group cut by the end of the program ends at its last slot inside and
    // its literal outside reads as 0; stray bytes that make no word are ignored.
    Words program = ProgramBuilder(2)
                        .at(0, w(AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 127}))
                        .at(1, w(Cf{.inst = CfInst::Nop, .addr = 0, .popCount = 0, .count = 0, .endOfProgram = true}))
                        .words;
    // Neither of the two MOVs is marked as last, so nothing but the end of the program can close
    // the group. The literal would stand behind them, outside.
    append(program, w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::Literal)}}));
    append(program, w(Alu{.op = Op2Inst::Mov, .dstChan = 1, .src0 = {.sel = 1}}));
    std::vector<uint8_t> bytes = littleEndianBytes(program);
    // Three bytes are one short of a word; their value 0xFF would show if they were read.
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
    // CNT(128) repeats the field as it stands, although only two slots of the clause exist.
    EXPECT_EQ(disassembleBytes(bytes), "00 ALU: ADDR(2) CNT(128)\n"
                                       "  00 x: MOV             R0.x, 0f.x\n"
                                       "     y: MOV             R0.y, R1.x\n"
                                       "\n"
                                       "01 NOP\n"
                                       "\n"
                                       "END_OF_PROGRAM\n");

    // Clauses that start outside print their header only; a fetch whose word 2
    // is missing prints nothing but takes its number, as do all eight fetches
    // of a clause outside.
    program = ProgramBuilder(3)
                  .at(0, w(Cf{.inst = CfInst::Tex, .addr = 6, .popCount = 0, .count = 1}))
                  .at(1, w(Cf{.inst = CfInst::Tex, .addr = 0xFFFFFFFF, .popCount = 0, .count = 7}))
                  .at(2, w(AluCf{.inst = AluCfInst::Alu, .addr = 0xFFFF, .count = 0}))
                  .at(3, w(AluCf{.inst = AluCfInst::Alu, .addr = 5, .count = 0}))
                  .at(4, w(Cf{.inst = CfInst::Nop, .addr = 0, .popCount = 0, .count = 0, .endOfProgram = true}))
                  .at(5, w(Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::PreviousScalar)}, .last = true}))
                  .at(6, fetch(Fetch{.srcSel = {0, 1, 4, 4}}))
                  .words;
    // Gives the second fetch of the first clause its first slot, at 8, while its word 2 would be
    // in slot 9, outside. The fetch is thus begun but not whole, and must not be printed from half
    // its words.
    append(program, {16, 0});
    // Fetches 00 and 01 and the eight outside, 02 to 09, bring the last group to 10, which reads
    // PS9. The ALU clause outside takes no number. In 32 bits the slot of the second outside
    // fetch, 0xFFFFFFFF + 2, would wrap to 1 and fall back into the program; the expected text
    // lists none. A TEX header outside keeps its blank line, an ALU header does not.
    EXPECT_EQ(disassemble(program), "00 TEX: ADDR(6) CNT(2)\n"
                                    "  00 SAMPLE R0.xyzw, R0.xy00, t0, s0\n"
                                    "\n"
                                    "01 TEX: ADDR(4294967295) CNT(8)\n"
                                    "\n"
                                    "02 ALU: ADDR(65535) CNT(1)\n"
                                    "03 ALU: ADDR(5) CNT(1)\n"
                                    "  10 x: MOV             R0.x, PS9.x\n"
                                    "\n"
                                    "04 NOP\n"
                                    "\n"
                                    "END_OF_PROGRAM\n");
}

TEST(Disassembler, RandomProgramsStayInsideTheirBytes)
{
    // Words biased towards CF instructions that point into the program, with
    // every length from empty to a few hundred bytes; the sanitizers catch any
    // read past the exact-size buffer.
    std::mt19937 random(2024);
    for (int round = 0; round < 3000; ++round)
    {
        // Sizes from 0 to 399 bytes, so partial slots and partial words come up along with whole
        // ones.
        const size_t size = random() % 400;
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i + 3 < size; i += 4)
        {
            uint32_t word = uint32_t(random());
            // Every second word, the one at a multiple of 8, is the first of a slot and holds ADDR
            // in a control-flow instruction. Half of them are made small.
            if (i % 8 == 0 && random() % 2 == 0)
            {
                // The largest program has 49 whole slots, so addresses below 64 mostly hit a
                // longer program and sometimes lie just past its end.
                word %= 64; // a small ADDR
            }
            std::memcpy(&bytes[i], &word, 4);
        }
        // Fills the up to three bytes behind the last whole word. For size 10 the mask gives 8, so
        // bytes 8 and 9 are set.
        for (size_t i = size & ~size_t(3); i < size; ++i)
        {
            bytes[i] = uint8_t(random());
        }
        const std::string text = disassembleBytes(bytes);
        // No expected text exists here, so two properties are checked: the text is empty exactly
        // when not even one slot of 8 bytes fits, and otherwise it ends with a newline. The round
        // is printed on failure, and with the fixed seed it identifies the program.
        ASSERT_TRUE(text.empty() == (size < 8) && (text.empty() || text.back() == '\n')) << round;
    }
}

} // namespace
} // namespace latte
