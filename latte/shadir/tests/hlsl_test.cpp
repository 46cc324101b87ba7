// The HLSL text of small assembled programs, compared whole: statements of
// every translated opcode, operands and constants, PV/PS staging, flow and
// indentation.
#include "latte/shadir/builder.h"
#include "latte/shadir/hlsl_generator.h"
#include "latte/shadir/hlsl_translators.h"

#include "latte/encode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace latte::shadir::test
{
namespace
{

using namespace latte::encode;

// Channel numbers, used both as the `chan` of an ALU operand and as the select values of fetches
// and exports. A swizzle such as `{w, z, selConst0, x}` therefore mixes these four with the
// special selects below.
constexpr uint32_t x = 0, y = 1, z = 2, w = 3;
// Selects that name no channel, cast to uint32_t so that they fit into the same brace lists as x,
// y, z and w. The tests also write a bare 6, a select with no name here.
constexpr uint32_t selMasked = uint32_t(ComponentSelect::Masked), selConst0 = uint32_t(ComponentSelect::Constant0),
                   selConst1 = uint32_t(ComponentSelect::Constant1);

// Runs the whole path from assembled words to text: the program is turned into bytes, buildShader
// fills a Shader from them, and generateHlsl prints it. The comparisons made through it therefore
// depend on the encoder and the builder as well as on the generator, so a mismatch may come from
// any of the three.
std::string hlslOf(const ProgramWords& program)
{
    Shader shader;
    // Kept in a named vector because its pointer and its size are passed separately; the storage
    // has to stay alive while buildShader reads it.
    const std::vector<uint8_t> bytes = program.bytes();
    buildShader(bytes.data(), bytes.size(), shader);
    return generateHlsl(shader);
}

// One ALU group holding `insns`, followed by one literal slot when they use it.
std::string groupHlsl(std::vector<Alu> insns, uint32_t literalX = 0, uint32_t literalY = 0)
{
    // Looks at src0 and src1. A literal read through src2 would not be noticed, and the clause
    // would then be counted one slot too short, so callers keep literals in the first two sources.
    bool literal = false;
    for (const Alu& alu : insns)
    {
        literal = literal || alu.src0.sel == sel(Selector::Literal) || alu.src1.sel == sel(Selector::Literal);
    }
    ProgramWords program;
    // The count field holds the number of slots less one. One MOV without a literal gives 1 - 1 =
    // 0; the same MOV with a literal gives 1 - 0 = 1, which covers the instruction and the literal
    // slot after it. An empty `insns` would wrap the subtraction and leave back() below without an
    // element, so callers pass at least one instruction.
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = uint32_t(insns.size()) - (literal ? 0 : 1)});
    // The ALU clause word carries no end-of-program flag here, so a Nop in slot 1 ends the
    // program. That is why the clause itself starts at slot 2.
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    // Closes the group on its final member, so callers need not set the flag themselves. The
    // vector is taken by value, which leaves the caller's instructions unchanged, and the flag has
    // to be set before the loop below encodes them.
    insns.back().last = true;
    for (size_t i = 0; i < insns.size(); ++i)
    {
        program.at(2 + uint32_t(i), insns[i]);
    }
    // Written even when no instruction reads a literal. The slot then lies past the clause's
    // count, as with one MOV: the clause covers slot 2 alone and the literals sit in slot 3.
    program.literals(2 + uint32_t(insns.size()), literalX, literalY);
    return hlslOf(program);
}

// Member `chan` of a DOT4 of R`a` and R`b` run under `predSel`; the w member
// ends the group.
Alu dot4Member(uint32_t chan, uint32_t a, uint32_t b, bool write, uint32_t predSel = 0)
{
    // Both sources read the member's own channel, so four calls with x, y, z and w give the two
    // full vectors of the dot product. dstGpr is left at its default, which prints as R0. Since
    // `last` follows from the channel, the members must be placed in the order x, y, z, w.
    return Alu{.op = Op2Inst::Dot4,
               .dstChan = chan,
               .src0 = {.sel = a, .chan = chan},
               .src1 = {.sel = b, .chan = chan},
               .last = chan == w,
               .writeMask = write,
               .predSel = predSel};
}

// A Shader that buildShader never touched gives no text at all, not even a group comment or a line
// end.
TEST(Hlsl, EmptyShaderIsEmptyText)
{
    EXPECT_EQ(generateHlsl(Shader{}), "");
}

// One instruction and the statement it should become. `literal` comes last and has a default, so
// that rows without a literal can leave it out.
struct LineCase
{
    // Shown when the comparison fails; it tells apart rows whose statements look alike.
    const char* what;
    Alu alu;
    // The bare statement, without the group comment before it and without the line end;
    // expectLines adds both.
    const char* line;
    // Goes into the first word of the literal slot, so the operand has to read channel x. The
    // second word stays 0 in these cases.
    uint32_t literal = 0;
};

// Builds a separate program for each case. Its instruction is thus alone in group 0 and no later
// group reads its result, which is why the expected lines hold no staging into PV or PS.
void expectLines(const std::vector<LineCase>& cases)
{
    for (const LineCase& c : cases)
    {
        // The group comment is part of the comparison, so an extra or a lost line fails the case
        // just as a wrong statement does.
        EXPECT_EQ(groupHlsl({c.alu}, c.literal), std::string("// groupPC = 0\n") + c.line + "\n") << c.what;
    }
}

// Covers what surrounds an opcode's own expression: source modifiers, output modifiers, relative
// indexing and the selector ranges. The order matters where several apply. Abs goes inside neg,
// giving `-abs(R1.w)`, and clamp goes inside the output factor, so with OMOD 1 a result is first
// held to 0..1 and then doubled, for a range of 0..2.
TEST(Hlsl, AluLinesWithModifiersAndOperands)
{
    // Some numbers traced: OMOD 1, 2 and 3 print as `* 2`, `* 4` and `/ 2`. Negating the inline
    // integer 1 flips its sign bit, 1 ^ 0x80000000 = 0x80000001, which is -2147483647 as a signed
    // integer. Selector 511 prints as C255, so the constant file starts at 256. Index modes 0, 1
    // and 2 print as AR.x, AR.y and AR.z, mode 4 as AL, and mode 5 as empty brackets.
    expectLines({
        {"MUL with CLAMP and OMOD 1",
         Alu{.op = Op2Inst::Mul,
             .src0 = {.sel = 1, .chan = x},
             .src1 = {.sel = 2, .chan = x},
             .omod = 1,
             .clamp = true},
         "R0.x = (clamp(mulDx9(R1.x, R2.x), 0, 1)) * 2;"},
        {"SUB_INT",
         Alu{.op = Op2Inst::SubInt, .dstGpr = 2, .src0 = {.sel = 0, .chan = x}, .src1 = {.sel = 1, .chan = x}},
         "R2.x = R0.x - R1.x;"},
        {"ASHR_INT",
         Alu{.op = Op2Inst::AshrInt, .dstChan = y, .src0 = {.sel = 1, .chan = x}, .src1 = {.sel = 2, .chan = x}},
         "R0.y = R1.x >> (R2.x & 0x1f);"},
        {"MOV with abs and neg",
         Alu{.op = Op2Inst::Mov,
             .dstGpr = 3,
             .dstChan = z,
             .src0 = {.sel = 1, .chan = w, .neg = true, .abs = true, .rel = false}},
         "R3.z = -abs(R1.w);"},
        // NEG and ABS of an integer operand work on its sign bit.
        {"ADD_INT of a negated and an absolute integer",
         Alu{.op = Op2Inst::AddInt,
             .src0 = {.sel = 1, .chan = x, .neg = true},
             .src1 = {.sel = 2, .chan = x, .abs = true}},
         "R0.x = (R1.x ^ 0x80000000) + (R2.x & 0x7FFFFFFF);"},
        {"SUB_INT of -|x| and of a negated inline 1",
         Alu{.op = Op2Inst::SubInt,
             .src0 = {.sel = 1, .chan = x, .neg = true, .abs = true},
             .src1 = {.sel = sel(Selector::Int1), .chan = x, .neg = true}},
         "R0.x = (R1.x | 0x80000000) - -2147483647;"},
        {"ADD of a relative constant-file read and a kcache read",
         Alu{.op = Op2Inst::Add,
             .dstGpr = 4,
             .dstChan = w,
             .src0 = {.sel = sel(Selector::ConstantFile) + 5, .chan = x, .neg = false, .rel = true},
             .src1 = {.sel = sel(Selector::KcacheBank1) + 3, .chan = z},
             .indexMode = 4},
         "R4.w = C5[AL].x + KcackeBank1_3.z;"},
        {"SETGT against 0.5",
         Alu{.op = Op2Inst::Setgt,
             .dstGpr = 1,
             .src0 = {.sel = 2, .chan = x},
             .src1 = {.sel = sel(Selector::Float05), .chan = x}},
         "R1.x = (R2.x > 0.500000f) ? 1.0f : 0.0f;"},
        {"CNDGE_INT",
         Alu{.op = Op3Inst::CndgeInt,
             .dstGpr = 1,
             .src0 = {.sel = 2, .chan = x},
             .src1 = {.sel = 3, .chan = x},
             .src2 = {.sel = 4, .chan = x}},
         "R1.x = ((R2.x >= 0) ? R3.x : R4.x);"},
        {"MULADD_D2",
         Alu{.op = Op3Inst::MuladdD2,
             .dstChan = w,
             .src0 = {.sel = 1, .chan = x},
             .src1 = {.sel = 2, .chan = x},
             .src2 = {.sel = 3, .chan = x}},
         "R0.w = (mulDx9(R1.x, R2.x) + R3.x) / 2.0f;"},
        {"OMOD 2 without clamp",
         Alu{.op = Op2Inst::Add, .src0 = {.sel = 1, .chan = x}, .src1 = {.sel = 2, .chan = x}, .omod = 2},
         "R0.x = (R1.x + R2.x) * 4;"},
        {"OMOD 3", Alu{.op = Op2Inst::Add, .src0 = {.sel = 1, .chan = x}, .src1 = {.sel = 2, .chan = x}, .omod = 3},
         "R0.x = (R1.x + R2.x) / 2;"},
        {"clamp alone", Alu{.op = Op2Inst::Mov, .src0 = {.sel = 1, .chan = x}, .clamp = true},
         "R0.x = clamp(R1.x, 0, 1);"},
        {"no write mask and nobody reads PV",
         Alu{.op = Op2Inst::Add, .src0 = {.sel = 1, .chan = x}, .src1 = {.sel = 2, .chan = x}, .writeMask = false},
         "R1.x + R2.x;"},
        {"a second source past numSrcs is not written",
         Alu{.op = Op2Inst::Mov,
             .src0 = {.sel = 1, .chan = y},
             .src1 = {.sel = sel(Selector::PreviousScalar), .chan = x}},
         "R0.x = R1.y;"},
        {"PV operand", Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::PreviousVector), .chan = y}},
         "R0.x = PV.y;"},
        {"PS operand under abs",
         Alu{.op = Op2Inst::Mov,
             .src0 = {.sel = sel(Selector::PreviousScalar), .chan = z, .neg = false, .abs = true, .rel = false}},
         "R0.x = abs(PS);"},
        {"kcache bank 0", Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::KcacheBank0) + 4, .chan = w}},
         "R0.x = KcackeBank0_4.w;"},
        {"relative register by AR.z",
         Alu{.op = Op2Inst::Mov, .src0 = {.sel = 5, .chan = y, .neg = false, .rel = true}, .indexMode = 2},
         "R0.x = R5[AR.z].y;"},
        {"relative destination by AR.x and relative source by AL",
         Alu{.op = Op2Inst::Mov,
             .dstGpr = 3,
             .dstChan = w,
             .src0 = {.sel = 5, .chan = y, .neg = false, .rel = true},
             .dstRel = true,
             .indexMode = 0},
         "R3[AR.x].w = R5[AR.x].y;"},
        {"MOVA_INT fills the address register of its unit",
         Alu{.op = Op2Inst::MovaInt, .src0 = {.sel = 0, .chan = w}, .writeMask = false},
         "AR.x = clamp(R0.w, -256, 255);"},
        {"index mode without a register",
         Alu{.op = Op2Inst::Mov, .src0 = {.sel = 1, .chan = x, .neg = false, .rel = true}, .indexMode = 5},
         "R0.x = R1[].x;"},
        {"last constant-file entry", Alu{.op = Op2Inst::Mov, .src0 = {.sel = 511, .chan = x}}, "R0.x = C255.x;"},
        {"selector without meaning",
         Alu{.op = Op2Inst::Mov,
             .src0 = {.sel = 200, .chan = y, .neg = true, .abs = true, .rel = true},
             .indexMode = 1},
         "R0.x = -abs(__UNK_SEL(200)__[AR.y]);"},
    });
}

// MOV passes its source through unchanged, so the right-hand side of each statement is the
// constant's text and nothing else. The literals go from raw bits through the encoder and back,
// which keeps the sign of zero and of a NaN visible in the result.
TEST(Hlsl, Constants)
{
    // Inside the lambda the parameter `sel` hides the function of the same name, so the rows
    // convert the Selector before they call it. `chan` matters for literals, where it picks the
    // word of the slot.
    const auto mov = [](uint32_t sel, uint32_t chan = x)
    { return Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel, .chan = chan}}; };
    // The fourth value of a row is the bit pattern of the literal. 0xC0200000, for instance, has
    // its sign bit set, the exponent field 128 and the fraction 0.25, so it is -(1.25 * 2) = -2.5
    // and prints with six decimals.
    expectLines({
        {"0.0", mov(sel(Selector::Float0)), "R0.x = 0.000000f;"},
        {"1.0", mov(sel(Selector::Float1)), "R0.x = 1.000000f;"},
        {"0.5", mov(sel(Selector::Float05)), "R0.x = 0.500000f;"},
        {"integer 1", mov(sel(Selector::Int1)), "R0.x = 1;"},
        {"integer -1", mov(sel(Selector::IntMinus1)), "R0.x = -1;"},
        {"pi", mov(sel(Selector::Literal)), "R0.x = 3.1415927f;", 0x40490FDB},
        {"-2.5", mov(sel(Selector::Literal)), "R0.x = -2.500000f;", 0xC0200000},
        {"1/128 needs more than six decimals", mov(sel(Selector::Literal)), "R0.x = 0.0078125f;", 0x3C000000},
        {"3/128", mov(sel(Selector::Literal)), "R0.x = 0.0234375f;", 0x3CC00000},
        {"a third", mov(sel(Selector::Literal)), "R0.x = 0.33333334f;", 0x3EAAAAAB},
        {"largest float", mov(sel(Selector::Literal)), "R0.x = 340282346638528859811704183484516925440.000000f;",
         0x7F7FFFFF},
        {"smallest subnormal", mov(sel(Selector::Literal)), "R0.x = 1e-45f;", 0x00000001},
        {"1e-07", mov(sel(Selector::Literal)), "R0.x = 1e-07f;", 0x33D6BF95},
        {"six decimals exactly", mov(sel(Selector::Literal)), "R0.x = 0.250000f;", 0x3E800000},
        {"negative zero", mov(sel(Selector::Literal)), "R0.x = -0.000000f;", 0x80000000},
        {"nan", mov(sel(Selector::Literal)), "R0.x = nanf;", 0x7FC00000},
        {"negative nan", mov(sel(Selector::Literal)), "R0.x = -nanf;", 0xFFC00000},
        {"infinity", mov(sel(Selector::Literal)), "R0.x = inff;", 0x7F800000},
        {"negative infinity", mov(sel(Selector::Literal)), "R0.x = -inff;", 0xFF800000},
    });
    // The literal of channel y is the slot's second word.
    EXPECT_EQ(groupHlsl({Alu{.op = Op2Inst::Mov, .src0 = {.sel = sel(Selector::Literal), .chan = y}}}, 0x3F800000,
                        0x40000000),
              "// groupPC = 0\nR0.x = 2.000000f;\n");
}

// A literal that an integer source reads is the integer its bits hold; inline
// constants keep their float text whoever reads them.
TEST(Hlsl, LiteralsOfIntegerSources)
{
    // The literal sits in src1 on channel x, so the value given in the row is the word that the
    // operand reads. Only the opcode changes between rows, which shows that the opcode decides how
    // the bits are printed.
    const auto withLiteral = [](Op2Inst op)
    { return Alu{.op = op, .src0 = {.sel = 1, .chan = x}, .src1 = {.sel = sel(Selector::Literal), .chan = x}}; };
    // The counterpart without a literal slot: the constant is named by the selector itself, so
    // these rows leave out the fourth value.
    const auto withInline = [](Op2Inst op, Selector inlineConstant)
    { return Alu{.op = op, .src0 = {.sel = 1, .chan = x}, .src1 = {.sel = sel(inlineConstant), .chan = x}}; };
    // Signed and unsigned readers print the same kind of bits differently. 0xFFFFFFF0 under
    // ADD_INT is 0xFFFFFFF0 - 2^32 = -16, while 0xFFFFFFFF under MAX_UINT stays 4294967295. The
    // pattern 0x12345678 appears twice: SETGT_INT prints it as 305419896 and ADD as the float
    // 5.6904566e-28f.
    expectLines({
        {"XOR_INT with 12345", withLiteral(Op2Inst::XorInt), "R0.x = R1.x ^ 12345;", 12345},
        {"ADD_INT with a negative literal", withLiteral(Op2Inst::AddInt), "R0.x = R1.x + -16;", 0xFFFFFFF0},
        {"SETGT_INT with 0x12345678", withLiteral(Op2Inst::SetgtInt), "R0.x = (R1.x > 305419896) ? -1 : 0;",
         0x12345678},
        {"MAX_UINT with all bits set", withLiteral(Op2Inst::MaxUint), "R0.x = max(R1.x, 4294967295);", 0xFFFFFFFF},
        {"SETGE_UINT with the sign bit", withLiteral(Op2Inst::SetgeUint), "R0.x = (R1.x >= 2147483648) ? -1 : 0;",
         0x80000000},
        {"ADD reads the same bits as a float", withLiteral(Op2Inst::Add), "R0.x = R1.x + 5.6904566e-28f;", 0x12345678},
        {"inline 1.0 read as an integer", withInline(Op2Inst::SeteInt, Selector::Float1),
         "R0.x = (R1.x == 1.000000f) ? -1 : 0;"},
        {"inline integer 1", withInline(Op2Inst::AddInt, Selector::Int1), "R0.x = R1.x + 1;"},
    });
}

// Every opcode with a translator, on sources R1.x, R2.y and R3.z into R0.x,
// and a few without.
TEST(Hlsl, EveryTranslatedOpcode)
{
    // Pairs an opcode with its whole expected statement, which also serves as the failure message.
    struct Row
    {
        // AluOp takes an Op2Inst or an Op3Inst, so instructions with two and with three sources
        // can share one table.
        encode::AluOp op;
        const char* text;
    };
    // Comparisons come in two result forms: 1.0f or 0.0f for the float opcodes, -1 or 0 for the
    // DX10 and integer ones. The PRED_SET rows look like plain SETs because no update flag is set;
    // the Predication and Conditions tests cover the flags. A KILL prints its comparison twice,
    // once for the discard and once for the value written. An opcode without a translator becomes
    // a comment with its name, and its operands are dropped.
    const Row rows[] = {
        {Op2Inst::Add, "R0.x = R1.x + R2.y;"},
        {Op2Inst::AddInt, "R0.x = R1.x + R2.y;"},
        {Op2Inst::SubInt, "R0.x = R1.x - R2.y;"},
        {Op2Inst::Mul, "R0.x = mulDx9(R1.x, R2.y);"},
        {Op2Inst::MulIeee, "R0.x = R1.x * R2.y;"},
        {Op2Inst::AndInt, "R0.x = R1.x & R2.y;"},
        {Op2Inst::OrInt, "R0.x = R1.x | R2.y;"},
        {Op2Inst::XorInt, "R0.x = R1.x ^ R2.y;"},
        {Op2Inst::NotInt, "R0.x = ~R1.x;"},
        {Op2Inst::AshrInt, "R0.x = R1.x >> (R2.y & 0x1f);"},
        {Op2Inst::LshrInt, "R0.x = R1.x >> (R2.y & 0x1f);"},
        {Op2Inst::LshlInt, "R0.x = R1.x << R2.y;"},
        {Op2Inst::Max, "R0.x = max(R1.x, R2.y);"},
        {Op2Inst::MaxDx10, "R0.x = max(R1.x, R2.y);"},
        {Op2Inst::MaxInt, "R0.x = max(R1.x, R2.y);"},
        {Op2Inst::MaxUint, "R0.x = max(R1.x, R2.y);"},
        {Op2Inst::Min, "R0.x = min(R1.x, R2.y);"},
        {Op2Inst::MinDx10, "R0.x = min(R1.x, R2.y);"},
        {Op2Inst::MinInt, "R0.x = min(R1.x, R2.y);"},
        {Op2Inst::MinUint, "R0.x = min(R1.x, R2.y);"},
        {Op2Inst::Mov, "R0.x = R1.x;"},
        {Op2Inst::Ceil, "R0.x = ceil(R1.x);"},
        {Op2Inst::Floor, "R0.x = floor(R1.x);"},
        {Op2Inst::Fract, "R0.x = frac(R1.x);"},
        {Op2Inst::Trunc, "R0.x = trunc(R1.x);"},
        {Op2Inst::Cos, "R0.x = cos(6.2831853f * R1.x);"},
        {Op2Inst::Sin, "R0.x = sin(6.2831853f * R1.x);"},
        {Op2Inst::ExpIeee, "R0.x = exp2(R1.x);"},
        {Op2Inst::LogIeee, "R0.x = log2(R1.x);"},
        {Op2Inst::RecipIeee, "R0.x = rcp(R1.x);"},
        {Op2Inst::RecipsqrtIeee, "R0.x = rsqrt(R1.x);"},
        {Op2Inst::SqrtIeee, "R0.x = sqrt(R1.x);"},
        {Op2Inst::FltToInt, "R0.x = int(R1.x);"},
        {Op2Inst::FltToUint, "R0.x = uint(R1.x);"},
        {Op2Inst::IntToFlt, "R0.x = float(R1.x);"},
        {Op2Inst::UintToFlt, "R0.x = float(R1.x);"},
        {Op2Inst::Sete, "R0.x = (R1.x == R2.y) ? 1.0f : 0.0f;"},
        {Op2Inst::Setgt, "R0.x = (R1.x > R2.y) ? 1.0f : 0.0f;"},
        {Op2Inst::Setge, "R0.x = (R1.x >= R2.y) ? 1.0f : 0.0f;"},
        {Op2Inst::Setne, "R0.x = (R1.x != R2.y) ? 1.0f : 0.0f;"},
        {Op2Inst::SeteDx10, "R0.x = (R1.x == R2.y) ? -1 : 0;"},
        {Op2Inst::SetgtDx10, "R0.x = (R1.x > R2.y) ? -1 : 0;"},
        {Op2Inst::SetgeDx10, "R0.x = (R1.x >= R2.y) ? -1 : 0;"},
        {Op2Inst::SetneDx10, "R0.x = (R1.x != R2.y) ? -1 : 0;"},
        {Op2Inst::SeteInt, "R0.x = (R1.x == R2.y) ? -1 : 0;"},
        {Op2Inst::SetgtInt, "R0.x = (R1.x > R2.y) ? -1 : 0;"},
        {Op2Inst::SetgeInt, "R0.x = (R1.x >= R2.y) ? -1 : 0;"},
        {Op2Inst::SetneInt, "R0.x = (R1.x != R2.y) ? -1 : 0;"},
        {Op2Inst::SetgtUint, "R0.x = (R1.x > R2.y) ? -1 : 0;"},
        {Op2Inst::SetgeUint, "R0.x = (R1.x >= R2.y) ? -1 : 0;"},
        {Op2Inst::PredSete, "R0.x = (R1.x == R2.y) ? 1.0f : 0.0f;"},
        {Op2Inst::PredSetgt, "R0.x = (R1.x > R2.y) ? 1.0f : 0.0f;"},
        {Op2Inst::PredSetge, "R0.x = (R1.x >= R2.y) ? 1.0f : 0.0f;"},
        {Op2Inst::PredSetne, "R0.x = (R1.x != R2.y) ? 1.0f : 0.0f;"},
        {Op2Inst::PredSeteInt, "R0.x = (R1.x == R2.y) ? -1 : 0;"},
        {Op2Inst::PredSetgtInt, "R0.x = (R1.x > R2.y) ? -1 : 0;"},
        {Op2Inst::PredSetgeInt, "R0.x = (R1.x >= R2.y) ? -1 : 0;"},
        {Op2Inst::PredSetneInt, "R0.x = (R1.x != R2.y) ? -1 : 0;"},
        {Op2Inst::PredSetgtUint, "R0.x = (R1.x > R2.y) ? -1 : 0;"},
        {Op2Inst::PredSetgeUint, "R0.x = (R1.x >= R2.y) ? -1 : 0;"},
        {Op3Inst::Muladd, "R0.x = mulDx9(R1.x, R2.y) + R3.z;"},
        {Op3Inst::MuladdIeee, "R0.x = R1.x * R2.y + R3.z;"},
        {Op3Inst::MuladdM2, "R0.x = (mulDx9(R1.x, R2.y) + R3.z) * 2.0f;"},
        {Op3Inst::MuladdIeeeM2, "R0.x = (R1.x * R2.y + R3.z) * 2.0f;"},
        {Op3Inst::MuladdM4, "R0.x = (mulDx9(R1.x, R2.y) + R3.z) * 4.0f;"},
        {Op3Inst::MuladdIeeeM4, "R0.x = (R1.x * R2.y + R3.z) * 4.0f;"},
        {Op3Inst::MuladdD2, "R0.x = (mulDx9(R1.x, R2.y) + R3.z) / 2.0f;"},
        {Op3Inst::MuladdIeeeD2, "R0.x = (R1.x * R2.y + R3.z) / 2.0f;"},
        {Op3Inst::Cnde, "R0.x = ((R1.x == 0.0f) ? R2.y : R3.z);"},
        {Op3Inst::Cndgt, "R0.x = ((R1.x > 0.0f) ? R2.y : R3.z);"},
        {Op3Inst::Cndge, "R0.x = ((R1.x >= 0.0f) ? R2.y : R3.z);"},
        {Op3Inst::CndeInt, "R0.x = ((R1.x == 0) ? R2.y : R3.z);"},
        {Op3Inst::CndgtInt, "R0.x = ((R1.x > 0) ? R2.y : R3.z);"},
        {Op3Inst::CndgeInt, "R0.x = ((R1.x >= 0) ? R2.y : R3.z);"},
        {Op2Inst::Rndne, "R0.x = latteRoundEven(R1.x);"},
        {Op2Inst::MovaFloor, "// Unimplemented MOVA_FLOOR;"},
        {Op2Inst::Killgt, "if (R1.x > R2.y) discard; R0.x = (R1.x > R2.y) ? 1.0f : 0.0f;"},
        {Op2Inst::KillneInt, "if (R1.x != R2.y) discard; R0.x = (R1.x != R2.y) ? -1 : 0;"},
        {Op2Inst::PredSetInv, "// Unimplemented PRED_SET_INV;"},
        {Op2Inst::PredSetgtPushInt, "// Unimplemented PRED_SETGT_PUSH_INT;"},
        {Op2Inst::MulloInt, "R0.x = R1.x * R2.y;"},
        {Op2Inst::MulloUint, "R0.x = R1.x * R2.y;"},
        {Op2Inst::MulhiInt, "R0.x = latteMulHiInt(R1.x, R2.y);"},
        {Op2Inst::MulhiUint, "R0.x = latteMulHiUint(R1.x, R2.y);"},
        {Op2Inst::RecipUint, "R0.x = latteRecipUint(R1.x);"},
        {Op2Inst::RecipClamped, "R0.x = latteRecipClamped(R1.x);"},
        {Op2Inst::RecipsqrtClamped, "R0.x = latteRecipSqrtClamped(R1.x);"},
        {Op2Inst::LogClamped, "R0.x = latteLogClamped(R1.x);"},
        {Op2Inst::MovaInt, "R0.x = AR.x = clamp(R1.x, -256, 255);"},
        {Op3Inst::BfeUint, "// Unimplemented BFE_UINT;"},
        {Op3Inst::Fma, "// Unimplemented FMA;"},
        {Op3Inst::MulLit, "// Unimplemented MUL_LIT;"},
    };
    for (const Row& row : rows)
    {
        // All three sources are filled whatever the opcode uses, and each has its own register and
        // channel. A swapped operand, or one printed past the opcode's source count, thus shows up
        // in the text: MOV must give R1.x alone, MULADD must use R1.x, R2.y and R3.z in that
        // order.
        const Alu alu{.op = row.op, .src0 = {1, x}, .src1 = {2, y}, .src2 = {3, z}};
        EXPECT_EQ(groupHlsl({alu}), std::string("// groupPC = 0\n") + row.text + "\n") << row.text;
    }
    // Numbers without a table entry show their placeholder names.
    EXPECT_EQ(groupHlsl({Alu{.op = Op2Inst(93)}}), "// groupPC = 0\n// Unimplemented __UNK_OP2(93)__;\n");
    // Three-source opcodes have numbers of their own, so an unknown one gets a different
    // placeholder from a two-source opcode.
    EXPECT_EQ(groupHlsl({Alu{.op = Op3Inst(27)}}), "// groupPC = 0\n// Unimplemented __UNK_OP3(27)__;\n");
}

// Opcodes that take a whole group of four vector slots and come out as a single line. The write
// masks of the members decide which destination is printed, and the sources are collected across
// the members.
TEST(Hlsl, Reductions)
{
    // Builds one slot of a reduction that reads R0 and R1 on its own channel and writes R2. `last`
    // is not set here because groupHlsl sets it on the final member, which lets a case leave the w
    // member out.
    const auto member = [](Op2Inst op, uint32_t chan, bool write)
    {
        return Alu{.op = op,
                   .dstGpr = 2,
                   .dstChan = chan,
                   .src0 = {.sel = 0, .chan = chan},
                   .src1 = {.sel = 1, .chan = chan},
                   .writeMask = write};
    };
    // Only the x member writes, so the statement assigns R2.x, yet the operands come from all four
    // members: R0.x to R0.w and R1.x to R1.w.
    EXPECT_EQ(groupHlsl({member(Op2Inst::Dot4, x, true), member(Op2Inst::Dot4, y, false),
                         member(Op2Inst::Dot4, z, false), member(Op2Inst::Dot4, w, false)}),
              "// groupPC = 0\n"
              "R2.x = dotDx9(float4(R0.x, R0.y, R0.z, R0.w), float4(R1.x, R1.y, R1.z, R1.w));\n");
    // The last member that writes gives the destination.
    EXPECT_EQ(groupHlsl({member(Op2Inst::Dot4, x, true), member(Op2Inst::Dot4, y, false),
                         member(Op2Inst::Dot4, z, true), member(Op2Inst::Dot4, w, false)}),
              "// groupPC = 0\n"
              "R2.z = dotDx9(float4(R0.x, R0.y, R0.z, R0.w), float4(R1.x, R1.y, R1.z, R1.w));\n");
    // No member writes: the x member's destination without a register.
    EXPECT_EQ(groupHlsl({member(Op2Inst::Dot4, x, false), member(Op2Inst::Dot4, y, false),
                         member(Op2Inst::Dot4, z, false), member(Op2Inst::Dot4, w, false)}),
              "// groupPC = 0\n"
              "dotDx9(float4(R0.x, R0.y, R0.z, R0.w), float4(R1.x, R1.y, R1.z, R1.w));\n");
    // A member slot left empty cannot be translated.
    EXPECT_EQ(
        groupHlsl({member(Op2Inst::Dot4, x, true), member(Op2Inst::Dot4, y, false), member(Op2Inst::Dot4, z, false)}),
        "// groupPC = 0\n// Unimplemented DOT4;\n");
    // CUBE: the direction is src0 of z, w and x, taken once before any
    // member writes its own component; one that writes nothing has none.
    EXPECT_EQ(groupHlsl({member(Op2Inst::Cube, x, true), member(Op2Inst::Cube, y, true),
                         member(Op2Inst::Cube, z, false), member(Op2Inst::Cube, w, true)}),
              "// groupPC = 0\n"
              "CUBE = latteCube(float3(R0.z, R0.w, R0.x)); R2.x = CUBE.x; R2.y = CUBE.y; R2.w = CUBE.w;\n");
}

// A fetch clause of one VTX_FETCH takes group number 0 and makes no
// instruction, so that the ALU clause after it starts at group 1.
ProgramWords fromGroupOne(std::initializer_list<Alu> slots)
{
    // Lays out the control flow in slots 0 to 2, the fetch at 4 and the ALU clause at 6. Unlike
    // groupHlsl it sets no `last` flags: the caller marks the end of each group, and so decides
    // how many groups there are.
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::Tex, .addr = 4, .count = 0});
    // The slot count less one, so `slots` must hold at least one instruction or the subtraction
    // wraps. Literals are not counted; the groups used with this helper read none.
    program.at(1, AluCf{.inst = AluCfInst::Alu, .addr = 6, .count = uint32_t(slots.size() - 1)});
    program.at(2, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    program.fetch(4, Fetch{.inst = TexInst::VtxFetch});
    program.at(6, slots);
    return program;
}

// The second MOV reads the register R1, not PV, although group 0 has just produced that value. No
// group here reads a previous result, so the statements assign their registers directly.
TEST(Hlsl, GroupCommentsWithoutPreviousResults)
{
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 1});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    // Both instructions carry `last`, which makes them two groups of one member each, numbered 0
    // and 1.
    program.at(2, {Alu{.op = Op2Inst::Mov, .dstGpr = 1, .src0 = {.sel = 0, .chan = x}, .last = true},
                   Alu{.op = Op2Inst::Mov, .dstGpr = 2, .dstChan = y, .src0 = {.sel = 1, .chan = x}, .last = true}});
    EXPECT_EQ(hlslOf(program), "// groupPC = 0\n"
                               "R1.x = R0.x;\n"
                               "// groupPC = 1\n"
                               "R2.y = R1.x;\n");
}

// Follows one value through three groups. A result is staged when the next group reads it, and it
// goes to PVo first when its own group still reads the old PV, since a direct write would change
// what the rest of the group sees.
TEST(Hlsl, PreviousVectorStagedWhileItIsRead)
{
    const ProgramWords program = fromGroupOne({
        Alu{.op = Op2Inst::Mov, .dstGpr = 1, .src0 = {.sel = 0, .chan = x}, .last = true},
        Alu{.op = Op2Inst::Add,
            .dstGpr = 4,
            .src0 = {.sel = sel(Selector::PreviousVector), .chan = x},
            .src1 = {.sel = sel(Selector::Float1), .chan = x},
            .last = true},
        Alu{.op = Op2Inst::Mov, .dstGpr = 5, .src0 = {.sel = sel(Selector::PreviousVector), .chan = x}, .last = true},
    });
    // Group 1 is read by group 2 but reads no PV itself, so it writes PV at once. Group 2 both
    // reads PV and is read by group 3, so it writes PVo and copies it at the end. Group 3 is read
    // by nobody and only assigns R5.x.
    EXPECT_EQ(hlslOf(program), "// groupPC = 1\n"
                               "PV.x = R1.x = R0.x;\n"
                               "// groupPC = 2\n"
                               "PVo.x = R4.x = PV.x + 1.000000f;\n"
                               "PV = PVo;\n"
                               "// groupPC = 3\n"
                               "R5.x = PV.x;\n");
}

// PV and PS are staged independently of each other. In these groups the MOV or ADD gives the
// vector result and the reciprocal gives the scalar one, so the cases can let a group read one of
// them without the other and check that just the matching copy line appears.
TEST(Hlsl, PreviousScalarStagedByItsOwnUse)
{
    // RECIP_IEEE is the opcode whose result is expected in PS here; PS has no channel in the text,
    // whichever channel the operand names.
    const auto recip = Op2Inst::RecipIeee;
    // Groups 2 and 3 read both PV and PS of the group before.
    EXPECT_EQ(
        hlslOf(fromGroupOne({
            Alu{.op = Op2Inst::Mov, .dstGpr = 6, .src0 = {.sel = 7, .chan = x}},
            Alu{.op = recip, .dstGpr = 1, .src0 = {.sel = 0, .chan = x}, .last = true},
            Alu{.op = Op2Inst::Add,
                .dstGpr = 6,
                .src0 = {.sel = sel(Selector::PreviousVector), .chan = x},
                .src1 = {.sel = 7, .chan = x}},
            Alu{.op = recip, .dstGpr = 2, .src0 = {.sel = sel(Selector::PreviousScalar), .chan = x}, .last = true},
            Alu{.op = Op2Inst::Mov, .dstGpr = 8, .src0 = {.sel = sel(Selector::PreviousVector), .chan = x}},
            Alu{.op = recip, .dstGpr = 3, .src0 = {.sel = sel(Selector::PreviousScalar), .chan = x}, .last = true},
        })),
        "// groupPC = 1\n"
        "PV.x = R6.x = R7.x;\n"
        "PS = R1.x = rcp(R0.x);\n"
        "// groupPC = 2\n"
        "PVo.x = R6.x = PV.x + R7.x;\n"
        "PSo = R2.x = rcp(PS);\n"
        "PV = PVo;\n"
        "PS = PSo;\n"
        "// groupPC = 3\n"
        "R8.x = PV.x;\n"
        "R3.x = rcp(PS);\n");
    // Group 2 reads no PS: its t result goes to PS directly and is not copied.
    EXPECT_EQ(
        hlslOf(fromGroupOne({
            Alu{.op = Op2Inst::Mov, .dstGpr = 6, .src0 = {.sel = 7, .chan = x}, .last = true},
            Alu{.op = Op2Inst::Add,
                .dstGpr = 6,
                .src0 = {.sel = sel(Selector::PreviousVector), .chan = x},
                .src1 = {.sel = 7, .chan = x}},
            Alu{.op = recip, .dstGpr = 2, .src0 = {.sel = 0, .chan = x}, .last = true},
            Alu{.op = Op2Inst::Mov, .dstGpr = 8, .src0 = {.sel = sel(Selector::PreviousVector), .chan = x}},
            Alu{.op = recip, .dstGpr = 3, .src0 = {.sel = sel(Selector::PreviousScalar), .chan = x}, .last = true},
        })),
        "// groupPC = 1\n"
        "PV.x = R6.x = R7.x;\n"
        "// groupPC = 2\n"
        "PVo.x = R6.x = PV.x + R7.x;\n"
        "PS = R2.x = rcp(R0.x);\n"
        "PV = PVo;\n"
        "// groupPC = 3\n"
        "R8.x = PV.x;\n"
        "R3.x = rcp(PS);\n");
    // PS of group 0 is read in group 1 only: "PS = " and no copy.
    EXPECT_EQ(groupHlsl({Alu{.op = recip, .src0 = {.sel = sel(Selector::PreviousScalar), .chan = x}}}),
              "// groupPC = 0\nR0.x = rcp(PS);\n");
}

// Two results that do not sit in PV the way their destination suggests: a reduction, and an
// instruction whose value reaches no register but is still read by the next group.
TEST(Hlsl, PreviousVectorOfAReductionAndOfAnInstructionWithoutWriteMask)
{
    ProgramWords program;
    // Six instructions, so a count of 5: the four DOT4 members form group 0, the ADD is group 1
    // and the MOV group 2.
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 5});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    // Only the w member of the DOT4 writes a register, yet the ADD reads PV.x. The ADD has its
    // write mask off, so PV.y is the only way its sum can reach the MOV.
    program.at(2, {
                      dot4Member(x, 0, 1, false),
                      dot4Member(y, 0, 1, false),
                      dot4Member(z, 0, 1, false),
                      dot4Member(w, 0, 1, true),
                      Alu{.op = Op2Inst::Add,
                          .dstChan = y,
                          .src0 = {.sel = sel(Selector::PreviousVector), .chan = x},
                          .src1 = {.sel = 2, .chan = x},
                          .last = true,
                          .writeMask = false},
                      Alu{.op = Op2Inst::Mov,
                          .dstGpr = 3,
                          .src0 = {.sel = sel(Selector::PreviousVector), .chan = y},
                          .last = true},
                  });
    // The dot product is stored as PV.x although its register destination is R0.w. The ADD's
    // statement has no register in it; it goes to PVo.y because the same group reads PV.x, and the
    // copy then makes it visible as PV.y to group 2.
    EXPECT_EQ(hlslOf(program), "// groupPC = 0\n"
                               "PV.x = R0.w = dotDx9(float4(R0.x, R0.y, R0.z, R0.w), float4(R1.x, R1.y, R1.z, R1.w));\n"
                               "// groupPC = 1\n"
                               "PVo.y = PV.x + R2.x;\n"
                               "PV = PVo;\n"
                               "// groupPC = 2\n"
                               "R3.x = PV.y;\n");
}

// The PUSH inserted before a predicate setter inside a group starts the
// group again with its comment, but not with its copy line: by then the
// group's first MOV has staged its own PV, which the PRED_SETE must not see.
TEST(Hlsl, GroupStartsAgainAfterAnInsertedInstruction)
{
    ProgramWords program;
    // The PUSH_BEFORE clause is what brings in the extra PUSH. Its five instructions form the
    // groups 0, 1, 2 and 3, with the MOV to R3 and the PRED_SETE sharing group 2.
    program.at(0, AluCf{.inst = AluCfInst::PushBefore, .addr = 2, .count = 4});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    // Group 2 is built so that an early copy would matter: its first member writes PV.x, its
    // second still reads PV.x of group 1, and group 3 reads the second member's PV.y, which forces
    // the staging through PVo.
    program.at(2, {
                      Alu{.op = Op2Inst::Mov, .dstGpr = 1, .src0 = {.sel = 0, .chan = x}, .last = true},
                      Alu{.op = Op2Inst::Mov,
                          .dstGpr = 2,
                          .src0 = {.sel = sel(Selector::PreviousVector), .chan = x},
                          .last = true},
                      Alu{.op = Op2Inst::Mov, .dstGpr = 3, .src0 = {.sel = sel(Selector::PreviousVector), .chan = x}},
                      Alu{.op = Op2Inst::PredSete,
                          .dstGpr = 4,
                          .dstChan = y,
                          .src0 = {.sel = sel(Selector::PreviousVector), .chan = x},
                          .src1 = {.sel = 1, .chan = x},
                          .last = true},
                      Alu{.op = Op2Inst::Mov,
                          .dstGpr = 5,
                          .src0 = {.sel = sel(Selector::PreviousVector), .chan = y},
                          .last = true},
                  });
    // The comment for group 2 appears twice, before and after the PUSH, while `PV = PVo;` appears
    // once, after both members. Between the two halves PV still holds the result of group 1, so
    // the comparison reads the value that went to R2.x.
    EXPECT_EQ(hlslOf(program), "// groupPC = 0\n"
                               "PV.x = R1.x = R0.x;\n"
                               "// groupPC = 1\n"
                               "PVo.x = R2.x = PV.x;\n"
                               "PV = PVo;\n"
                               "// groupPC = 2\n"
                               "PVo.x = R3.x = PV.x;\n"
                               "// Unimplemented PUSH;\n"
                               "// groupPC = 2\n"
                               "PVo.y = R4.y = (PV.x == R1.x) ? 1.0f : 0.0f;\n"
                               "PV = PVo;\n"
                               "// groupPC = 3\n"
                               "R5.x = PV.y;\n");
}

// An ALU_PUSH_BEFORE clause whose last instruction decides the JUMP in slot 1.
ProgramWords conditional(const Alu& predicate, uint32_t jumpAddr)
{
    // The predicate sits at slot 10, which leaves slots 2 to 9 free for the caller's control flow.
    // The caller has to set `last` on the predicate, add whatever `jumpAddr` points at and end the
    // program, since none of that is done here.
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::PushBefore, .addr = 10, .count = 0});
    program.at(1, Cf{.inst = CfInst::Jump, .addr = jumpAddr, .popCount = 1});
    program.at(10, predicate);
    return program;
}

TEST(Hlsl, Conditions)
{
    // The common base of the variants. It has no update flags yet; each variant below copies
    // another one and changes as little as it can, so the difference in the text can be traced to
    // a flag or an opcode.
    const Alu predSetgt{.op = Op2Inst::PredSetgt, .src0 = {0, x}, .src1 = {1, x}, .last = true};
    // Writes no register and updates both the execute mask and the predicate. The condition is
    // then the bare comparison, `R0.x > R1.x`.
    Alu bare = predSetgt;
    bare.writeMask = false;
    bare.updateExecuteMask = true;
    bare.updatePred = true;
    // Writes R2.x as well, so the register assignment moves into the condition and the value
    // tested is the 1.0f or 0.0f that it stores.
    Alu written = bare;
    written.writeMask = true;
    written.dstGpr = 2;
    // Without the predicate update the setter keeps its value form, so the condition is the `?
    // 1.0f : 0.0f` expression rather than the comparison alone.
    Alu maskOnly = bare;
    maskOnly.updatePred = false;
    Alu inverse = bare;
    inverse.op = Op2Inst::PredSetInv;

    // The body of the conditional is empty, so the closing brace follows the `if` line directly,
    // and the POP at the jump target comes after it.
    const std::string tail = "}\n// Unimplemented POP;\n";
    for (const auto& [predicate, line] :
         {std::pair{bare, "if (R0.x > R1.x) {\n"}, std::pair{written, "if (R2.x = (R0.x > R1.x) ? 1.0f : 0.0f) {\n"},
          std::pair{maskOnly, "if ((R0.x > R1.x) ? 1.0f : 0.0f) {\n"},
          std::pair{inverse, "if (// Unimplemented PRED_SET_INV) {\n"}})
    {
        // The JUMP goes to slot 2, the very next control-flow slot, where the POP is then placed.
        // Nothing lies between them, which keeps the expected text down to the condition itself.
        ProgramWords program = conditional(predicate, 2);
        program.at(2, Cf{.inst = CfInst::Pop, .popCount = 1, .endOfProgram = true});
        EXPECT_EQ(hlslOf(program), std::string("// Unimplemented PUSH;\n") + line + tail) << line;
    }
}

// The setter's execute mask applies when its clause ends: the MOV after it
// in its clause, which overwrites the setter's own source, runs before the
// `if`, and the condition is taken into EXEC ahead of it.
TEST(Hlsl, InstructionsAfterTheSetterInItsClauseRunBeforeTheIf)
{
    // The setter's clause holds two instructions at slots 4 and 5, and the conditional body is a
    // separate clause at slot 6. The JUMP skips slot 2 and lands on the POP in slot 3.
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::PushBefore, .addr = 4, .count = 1});
    program.at(1, Cf{.inst = CfInst::Jump, .addr = 3, .popCount = 1});
    program.at(2, AluCf{.inst = AluCfInst::Alu, .addr = 6, .count = 0});
    program.at(3, Cf{.inst = CfInst::Pop, .popCount = 1, .endOfProgram = true});
    // The setter updates the execute mask but not the predicate, so EXEC receives the 1.0f or 0.0f
    // form. The MOV then puts R2.x into R0.x, the register just compared.
    program.at(4, {
                      Alu{.op = Op2Inst::PredSetgt,
                          .src0 = {0, x},
                          .src1 = {1, x},
                          .last = true,
                          .writeMask = false,
                          .updateExecuteMask = true},
                      Alu{.op = Op2Inst::Mov, .src0 = {.sel = 2, .chan = x}, .last = true},
                  });
    // The body reads R0.x after the overwrite, so R3.x must receive what came from R2.x. Its group
    // number is 2, since the setter took group 0 and the MOV group 1.
    program.at(6, Alu{.op = Op2Inst::Mov, .dstGpr = 3, .src0 = {.sel = 0, .chan = x}, .last = true});
    // Printing the comparison in the `if` line itself would compare the new R0.x with R1.x.
    // Storing it in EXEC first keeps the decision on the old value, while the MOV stays outside
    // the braces and runs whichever way the condition goes.
    EXPECT_EQ(hlslOf(program), "// Unimplemented PUSH;\n"
                               "EXEC = (R0.x > R1.x) ? 1.0f : 0.0f;\n"
                               "// groupPC = 1\n"
                               "R0.x = R2.x;\n"
                               "if (EXEC) {\n"
                               "   // groupPC = 2\n"
                               "   R3.x = R0.x;\n"
                               "}\n"
                               "// Unimplemented POP;\n");
}

// Loops nested past 32 levels indent no further, and the closing braces
// inside the cap give the indentation back level by level.
TEST(Hlsl, IndentationStopsAt32Levels)
{
    // Eight levels more than the cap, so that several lines share the deepest indentation both on
    // the way in and on the way out.
    constexpr uint32_t depth = 40;
    ProgramWords program;
    // Fills slots 0 to 39 with loop starts and 41 to 80 with loop ends, leaving slot 40 for the
    // ALU clause in the innermost loop. The loop addresses stay at their defaults.
    for (uint32_t i = 0; i < depth; ++i)
    {
        program.at(i, Cf{.inst = CfInst::LoopStart});
        program.at(depth + 1 + i, Cf{.inst = CfInst::LoopEnd});
    }
    // The Nop takes slot 81, so the MOV goes into slot 82, the first one after the control flow: 2
    // * 40 + 2.
    program.at(depth, AluCf{.inst = AluCfInst::Alu, .addr = 2 * depth + 2, .count = 0});
    program.at(2 * depth + 1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    program.at(2 * depth + 2, Alu{.op = Op2Inst::Mov, .dstGpr = 1, .src0 = {.sel = 0, .chan = x}, .last = true});

    // Three spaces a level, held at level 32: level 2 gives 6 spaces, and level 32 and level 39
    // both give 96.
    const auto indent = [](uint32_t level) { return std::string(std::size_t{3} * std::min(level, 32u), ' '); };
    std::string expected;
    // A `while` line stands at the level of the loops around it, so the first has no indentation
    // and those at levels 32 to 39 all have 96 spaces.
    for (uint32_t i = 0; i < depth; ++i)
    {
        expected += indent(i) + "while (true) {\n";
    }
    expected += indent(depth) + "// groupPC = 0\n" + indent(depth) + "R1.x = R0.x;\n";
    // Counts from 39 down to 0. The test comes before the decrement, so the unsigned index never
    // wraps inside the body. Each brace must stand at the level of its own `while`; the levels
    // past the cap have to be counted even though they add no spaces, or the outer braces would
    // shift.
    for (uint32_t i = depth; i-- > 0;)
    {
        expected += indent(i) + "}\n";
    }
    EXPECT_EQ(hlslOf(program), expected);
}

// A setter that updates the predicate assigns PRED in straight-line code, and
// the instructions that select on it run under it: PRED_SEL 2 where it is
// zero, 3 where it is one; 0 and the reserved 1 always run.
TEST(Hlsl, Predication)
{
    // One plain ALU clause with eight groups: three setters, four single instructions under
    // different selects, and a predicated reduction. Since the clause is no PUSH_BEFORE and no
    // JUMP follows it, no `if` block opens.
    ProgramWords program;
    // Eleven slots, hence a count of 10: seven single-instruction groups in slots 2 to 8 and the
    // four DOT4 members in slots 9 to 12.
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 10});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    // Updates the predicate and nothing else, so its statement is a plain assignment of the
    // comparison to PRED.
    const Alu setter{.op = Op2Inst::PredSetne,
                     .src0 = {.sel = 0, .chan = w},
                     .src1 = {.sel = sel(Selector::Float0), .chan = x},
                     .last = true,
                     .writeMask = false,
                     .updatePred = true};
    // Adds the execute-mask update to an integer comparison. In this straight-line clause the text
    // keeps the same form, an assignment to PRED. The inline 0.0 is still printed as a float
    // although the opcode compares integers.
    Alu bare = setter;
    bare.op = Op2Inst::PredSetgtInt;
    bare.updateExecuteMask = true;
    // Writes a register and updates the predicate together. Both must come from one evaluation of
    // the comparison, so the assignment to PRED is nested in the conditional expression that gives
    // R2.y its value.
    Alu written = setter;
    written.writeMask = true;
    written.dstGpr = 2;
    written.dstChan = y;
    // Each call makes a group of its own, because `last` is set. The channel differs from call to
    // call so that the statements can be told apart in the expected text.
    const auto add = [](uint32_t predSel, uint32_t chan)
    {
        return Alu{.op = Op2Inst::Add,
                   .dstGpr = 3,
                   .dstChan = chan,
                   .src0 = {.sel = 0, .chan = chan},
                   .src1 = {.sel = 0, .chan = chan},
                   .last = true,
                   .predSel = predSel};
    };
    program.at(2, {setter, add(2, w), add(3, z), add(0, y), add(1, x), bare, written});
    // All four members carry the same select, 3, and the reduction is one statement, so it gets a
    // single `if (PRED)` in front of it.
    program.at(9, {dot4Member(x, 1, 2, true, 3), dot4Member(y, 1, 2, false, 3), dot4Member(z, 1, 2, false, 3),
                   dot4Member(w, 1, 2, false, 3)});
    EXPECT_EQ(hlslOf(program),
              "// groupPC = 0\n"
              "PRED = (R0.w != 0.000000f);\n"
              "// groupPC = 1\n"
              "if (!PRED) R3.w = R0.w + R0.w;\n"
              "// groupPC = 2\n"
              "if (PRED) R3.z = R0.z + R0.z;\n"
              "// groupPC = 3\n"
              "R3.y = R0.y + R0.y;\n"
              "// groupPC = 4\n"
              "R3.x = R0.x + R0.x;\n"
              "// groupPC = 5\n"
              "PRED = (R0.w > 0.000000f);\n"
              "// groupPC = 6\n"
              "R2.y = (PRED = (R0.w != 0.000000f)) ? 1.0f : 0.0f;\n"
              "// groupPC = 7\n"
              "if (PRED) R0.x = dotDx9(float4(R1.x, R1.y, R1.z, R1.w), float4(R2.x, R2.y, R2.z, R2.w));\n");
}

// The condition starts no group: the first instruction of the taken branch
// gets the comment of its own group.
TEST(Hlsl, IndentationOfALoopInsideAConditionalWithAnElse)
{
    // The setter is at slot 10 and the JUMP goes to the ELSE in slot 5. Slots 2 to 4 are the taken
    // branch with its loop, slot 6 is the other branch, and slot 7 holds the POP that closes both.
    ProgramWords program = conditional(Alu{.op = Op2Inst::PredSetgt,
                                           .src0 = {.sel = 0, .chan = x},
                                           .src1 = {.sel = 1, .chan = x},
                                           .last = true,
                                           .writeMask = false,
                                           .updateExecuteMask = true,
                                           .updatePred = true},
                                       5);
    // The loop's addresses point past the opposite end: the start names slot 5, just after the
    // LOOP_END in slot 4, and the end names slot 3, the first slot of the body.
    program.at(2, Cf{.inst = CfInst::LoopStart, .addr = 5});
    program.at(3, AluCf{.inst = AluCfInst::Alu, .addr = 11, .count = 0});
    program.at(4, Cf{.inst = CfInst::LoopEnd, .addr = 3});
    // Points at the POP in slot 7. In the text the ELSE closes the first branch and opens the
    // second on one line, so the indentation goes back one level and forward again.
    program.at(5, Cf{.inst = CfInst::Else, .addr = 7, .popCount = 1});
    program.at(6, AluCf{.inst = AluCfInst::Alu, .addr = 12, .count = 0});
    program.at(7, Cf{.inst = CfInst::Pop, .popCount = 1, .endOfProgram = true});
    program.at(11, Alu{.op = Op2Inst::Mov, .dstGpr = 1, .src0 = {.sel = 0, .chan = x}, .last = true});
    program.at(12, Alu{.op = Op2Inst::Mov, .dstGpr = 2, .src0 = {.sel = 0, .chan = x}, .last = true});
    // The setter used up group 0 without a comment of its own, so the branches start at 1 and 2.
    // The loop body is two levels deep, six spaces, and the ELSE branch is back at three.
    EXPECT_EQ(hlslOf(program), "// Unimplemented PUSH;\n"
                               "if (R0.x > R1.x) {\n"
                               "   while (true) {\n"
                               "      // groupPC = 1\n"
                               "      R1.x = R0.x;\n"
                               "   }\n"
                               "} else {\n"
                               "   // groupPC = 2\n"
                               "   R2.x = R0.x;\n"
                               "}\n"
                               "// Unimplemented POP;\n");
}

// The MOV after the ALU_BREAK clause's setter runs in every lane that
// entered the clause, the lanes that break included.
TEST(Hlsl, BreakAndContinue)
{
    // A break and a continue with no loop or condition around them, to show the text of the two
    // control-flow instructions alone.
    ProgramWords plain;
    plain.at(0, Cf{.inst = CfInst::LoopBreak});
    plain.at(1, Cf{.inst = CfInst::LoopContinue, .endOfProgram = true});
    EXPECT_EQ(hlslOf(plain), "break;;\ncontinue;;\n");

    // The loop body is a single ALU_BREAK clause of two instructions, the setter and a MOV. The
    // clause word alone has to yield the saved mask, the conditional break and the restore.
    ProgramWords loop;
    loop.at(0, Cf{.inst = CfInst::LoopStart, .addr = 3});
    loop.at(1, AluCf{.inst = AluCfInst::Break, .addr = 4, .count = 1});
    loop.at(2, Cf{.inst = CfInst::LoopEnd, .addr = 1, .endOfProgram = true});
    // The setter updates the predicate along with the execute mask, so EXEC gets the bare
    // comparison here, without the `? 1.0f : 0.0f` that a mask-only setter prints.
    loop.at(4, {Alu{.op = Op2Inst::PredSetgt,
                    .src0 = {.sel = 0, .chan = x},
                    .src1 = {.sel = 1, .chan = x},
                    .last = true,
                    .writeMask = false,
                    .updateExecuteMask = true,
                    .updatePred = true},
                Alu{.op = Op2Inst::Mov, .dstGpr = 1, .src0 = {.sel = 0, .chan = x}, .last = true}});
    // The condition is taken into EXEC first, the MOV follows outside the braces, and the `break`
    // comes last. Putting the break ahead of the MOV would lose the write to R1.x in the lanes
    // that leave the loop.
    EXPECT_EQ(hlslOf(loop), "while (true) {\n"
                            "   // Unimplemented PUSH;\n"
                            "   EXEC = R0.x > R1.x;\n"
                            "   // groupPC = 1\n"
                            "   R1.x = R0.x;\n"
                            "   if (EXEC) {\n"
                            "      break;;\n"
                            "   }\n"
                            "   // Unimplemented POP;\n"
                            "}\n");
}

// Checks how a fetch's registers, selects, resource and sampler numbers become a Sample or
// SampleCmp call. Fetch opcodes without a translator give the same kind of comment line as ALU
// opcodes do.
TEST(Hlsl, Fetches)
{
    // One fetch and its whole statement; fields that a row leaves out keep the defaults of Fetch,
    // which read R0.xyzw with texture 0 and sampler 0.
    struct Case
    {
        Fetch tex;
        const char* line;
    };
    // SAMPLE_C passes its reference value separately, taken from the fourth source select: R0.w by
    // default, R5.x for `{z, y, x, x}`. A constant select ends the coordinate swizzle, so `{w, z,
    // selConst0, x}` leaves R3.wz. An offset of 31 prints as -1, as a five-bit two's complement
    // number does: 31 - 32.
    const Case cases[] = {
        {Fetch{.inst = TexInst::Sample, .dstGpr = 1}, "R1.xyzw = g_texture0.Sample(g_sampler0, R0.xyzw).xyzw;"},
        {Fetch{.inst = TexInst::Sample,
               .dstGpr = 1,
               .dstSel = {x, y, selMasked, selMasked},
               .resourceId = 2,
               .samplerId = 1},
         "R1.xy = g_texture2.Sample(g_sampler1, R0.xyzw).xy;"},
        {Fetch{.inst = TexInst::SampleC, .dstGpr = 2, .dstSel = {x, selMasked, selMasked, selMasked}, .samplerId = 3},
         "R2.x = g_texture0.SampleCmp(g_sampler3, R0.xyzw, R0.w).x;"},
        {Fetch{.inst = TexInst::Sample, .dstGpr = 1, .dstSel = {x, 6, y, z}},
         "R1.xyz = g_texture0.Sample(g_sampler0, R0.xyzw).xyzw;"},
        {Fetch{.inst = TexInst::Sample, .dstGpr = 1, .dstSel = {selMasked, x, y, z}},
         "R1 = g_texture0.Sample(g_sampler0, R0.xyzw);"},
        {Fetch{.inst = TexInst::Sample, .dstGpr = 1, .srcGpr = 3, .srcSel = {w, z, selConst0, x}},
         "R1.xyzw = g_texture0.Sample(g_sampler0, R3.wz).xyzw;"},
        {Fetch{.inst = TexInst::SampleC,
               .dstGpr = 127,
               .dstSel = {w, z, selConst1, x},
               .srcGpr = 5,
               .srcSel = {z, y, x, x},
               .resourceId = 255,
               .samplerId = 31},
         "R127.wz = g_texture255.SampleCmp(g_sampler31, R5.zyxx, R5.x).xy;"},
        // The offsets follow the coordinates.
        {Fetch{.inst = TexInst::Sample, .dstGpr = 1, .offset = {1, 31, 0}},
         "R1.xyzw = g_texture0.Sample(g_sampler0, R0.xyzw, int3(1, -1, 0)).xyzw;"},
        {Fetch{.inst = TexInst::SampleL, .dstGpr = 1}, "// Unimplemented SAMPLE_L;"},
        {Fetch{.inst = TexInst::Ld, .dstGpr = 1}, "// Unimplemented LD;"},
    };
    for (const Case& c : cases)
    {
        ProgramWords program;
        // A count of 0 means one fetch. The clause word carries the end-of-program flag itself, so
        // no Nop is needed and the fetch can start at slot 2.
        program.at(0, Cf{.inst = CfInst::Tex, .addr = 2, .count = 0, .endOfProgram = true});
        program.fetch(2, c.tex);
        EXPECT_EQ(hlslOf(program), std::string("// groupPC = 0\n") + c.line + "\n") << c.line;
    }
}

// Group numbers run on across clauses of different kinds. The two ALU groups take 0 and 1, so the
// fetch in the next clause is group 2 and does not start again at 0.
TEST(Hlsl, FetchAfterAnAluClauseHasItsOwnGroup)
{
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 4, .count = 1});
    program.at(1, Cf{.inst = CfInst::Tex, .addr = 6, .count = 0, .endOfProgram = true});
    // Two instructions with `last` set on both make two groups; with one group instead, the fetch
    // would be numbered 1.
    program.at(4, {Alu{.op = Op2Inst::Mov, .dstGpr = 1, .src0 = {.sel = 0, .chan = x}, .last = true},
                   Alu{.op = Op2Inst::Mov, .dstGpr = 2, .src0 = {.sel = 0, .chan = x}, .last = true}});
    // Reads R2, which the second ALU group has just written, so the order of the clauses also
    // matters to the meaning of the text.
    program.fetch(6, Fetch{.inst = TexInst::Sample, .dstGpr = 3, .srcGpr = 2});
    EXPECT_EQ(hlslOf(program), "// groupPC = 0\n"
                               "R1.x = R0.x;\n"
                               "// groupPC = 1\n"
                               "R2.x = R0.x;\n"
                               "// groupPC = 2\n"
                               "R3.xyzw = g_texture0.Sample(g_sampler0, R2.xyzw).xyzw;\n");
}

// Exports are control-flow instructions and belong to no group, so their lines come without a
// group comment.
TEST(Hlsl, Exports)
{
    // One export and the assignment expected for it, without the line end. Rows that give no type
    // export to a color target.
    struct Case
    {
        Export exp;
        const char* line;
    };
    // Position numbers are counted from array base 60, so 60 prints as position0. The subtraction
    // is unsigned: base 0 gives 2^32 - 60 = 4294967236. Colors and params use the array base as it
    // stands, as in color1 and param31.
    const Case cases[] = {
        {Export{.inst = ExportInst::ExpDone, .type = ExportType(1), .arrayBase = 60, .rwGpr = 1},
         "result.position0 = R1.xyzw;"},
        {Export{.inst = ExportInst::Exp, .type = ExportType(2), .rwGpr = 2, .sel = {x, y, z, selConst1}},
         "result.param0 = R2.xyz;"},
        {Export{.inst = ExportInst::Exp, .sel = {selMasked, y, z, w}}, "result.color0 = R0;"},
        {Export{.inst = ExportInst::Exp, .arrayBase = 1, .rwGpr = 3, .sel = {selConst0, y, z, w}},
         "result.color1 = R3.;"},
        {Export{.inst = ExportInst::Exp, .type = ExportType(1), .arrayBase = 0},
         "result.position4294967236 = R0.xyzw;"},
        {Export{.inst = ExportInst::Exp, .type = ExportType(2), .arrayBase = 31, .rwGpr = 127, .sel = {w, 6, x, x}},
         "result.param31 = R127.wxx;"},
        {Export{.inst = ExportInst::Exp, .type = ExportType(3), .arrayBase = 5}, " = R0.xyzw;"},
    };
    for (const Case& c : cases)
    {
        // A copy, because the table is const. Setting the flag here ends the one-instruction
        // program without repeating it in the rows.
        Export exp = c.exp;
        exp.endOfProgram = true;
        ProgramWords program;
        program.at(0, exp);
        EXPECT_EQ(hlslOf(program), std::string(c.line) + "\n") << c.line;
    }
}

} // namespace
} // namespace latte::shadir::test
