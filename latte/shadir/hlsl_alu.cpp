// ALU translations: destinations with their PV/PS copies, output modifier and
// clamp; operands; and the expression of every translated opcode and DOT4.
#include "latte/microcode.h"
#include "latte/shadir/hlsl_translators.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <system_error>

namespace latte::shadir
{
namespace
{

using Out = text::TextSink;

// A literal that an integer source reads holds an integer; its bits are
// written as one, not as the float they would be.
void writeConstant(Out& out, const AluSource& source)
{
    // The same bits give different text by reader: a literal 0xFFFFFFFF is -1 for a signed source
    // and 4294967295 for an unsigned one. An inline float constant is not a literal and stays a
    // float even for an integer opcode.
    if (source.literal && source.valueType == ValueType::Int)
    {
        appendNumber(out, static_cast<int32_t>(source.value));
    }
    else if (source.literal && source.valueType == ValueType::Uint)
    {
        appendNumber(out, source.value);
    }
    else
    {
        writeFloatConstant(out, source.value);
    }
}

// The operand kinds that are vectors and so take a channel.
bool hasChannel(AluSourceKind kind)
{
    // PS is a scalar and constants are plain numbers, so neither may be followed by a channel.
    return kind == AluSourceKind::Gpr || kind == AluSourceKind::KcacheBank0 || kind == AluSourceKind::KcacheBank1 ||
           kind == AluSourceKind::PreviousVector || kind == AluSourceKind::ConstantFile;
}

// The three accessors do not look at `numSrcs`. A translator should use only the operands its
// opcode has: the others carry no value type taken from the opcode.
const AluSource& a(const AluInstruction& alu)
{
    return alu.srcs[0];
}
const AluSource& b(const AluInstruction& alu)
{
    return alu.srcs[1];
}
const AluSource& c(const AluInstruction& alu)
{
    return alu.srcs[2];
}

// a op b
void writeBinary(HlslGenerator& g, const AluInstruction& alu, std::string_view op)
{
    g.writeSource(a(alu));
    append(g.out, op);
    g.writeSource(b(alu));
}

void infix(HlslGenerator& g, const AluInstruction& alu, std::string_view op)
{
    // The pattern all results follow: writeDestBegin leaves parentheses open according to the
    // instruction's flags and writeDestEnd closes them by the same flags, so both need the same
    // `alu`. With output modifier 1 an ADD reads R1.x = (R2.x + R3.x) * 2 in the transcription.
    writeDestBegin(g, alu);
    writeBinary(g, alu, op);
    writeDestEnd(g, alu);
}

// name(a) or name(a, b)
void call(HlslGenerator& g, const AluInstruction& alu, std::string_view name, int args)
{
    writeDestBegin(g, alu);
    append(g.out, name);
    g.out.push_back('(');
    g.writeSource(a(alu));
    if (args == 2)
    {
        append(g.out, ", ");
        g.writeSource(b(alu));
    }
    g.out.push_back(')');
    writeDestEnd(g, alu);
}

// op a
void prefixed(HlslGenerator& g, const AluInstruction& alu, std::string_view op)
{
    writeDestBegin(g, alu);
    append(g.out, op);
    g.writeSource(a(alu));
    writeDestEnd(g, alu);
}

// SIN and COS take their angle in revolutions.
void trigonometric(HlslGenerator& g, const AluInstruction& alu, std::string_view name)
{
    writeDestBegin(g, alu);
    append(g.out, name);
    append(g.out, "(6.2831853f * ");
    g.writeSource(a(alu));
    g.out.push_back(')');
    writeDestEnd(g, alu);
}

void shiftRight(HlslGenerator& g, const AluInstruction& alu)
{
    writeDestBegin(g, alu);
    // Only the low five bits of the count matter, so a count of 33 shifts by 1. Arithmetic and
    // logical shifts share this text; in the compilable form the type the first operand is read as
    // tells them apart.
    writeBinary(g, alu, " >> (");
    append(g.out, " & 0x1f)");
    writeDestEnd(g, alu);
}

// The values of a comparison's result. An integer comparison's true is all
// ones, -1, so that NOT_INT of it is false.
std::string_view trueFalse(const AluInstruction& alu)
{
    return alu.dstType == ValueType::Float ? ") ? 1.0f : 0.0f" : ") ? -1 : 0";
}

// (a op b) ? 1 : 0, with float results for a float destination.
void compare(HlslGenerator& g, const AluInstruction& alu, std::string_view op)
{
    writeDestBegin(g, alu);
    g.out.push_back('(');
    writeBinary(g, alu, op);
    append(g.out, trueFalse(alu));
    writeDestEnd(g, alu);
}

// The guard of a predicated statement. A condition is never predicated.
void writePredicateGuard(HlslGenerator& g, const AluInstruction& alu)
{
    if (g.inCondition)
    {
        return;
    }
    if (alu.predSel == predSelZero)
    {
        append(g.out, "if (!PRED) ");
    }
    else if (alu.predSel == predSelOne)
    {
        append(g.out, "if (PRED) ");
    }
}

// Whether writeDestBegin assigns the result anywhere.
bool hasDestination(const HlslGenerator& g, const AluInstruction& alu)
{
    const std::string_view prefix = alu.unit == int32_t(AluUnit::T) ? g.psPrefix(alu.groupPC) : g.pvPrefix(alu.groupPC);
    return alu.writeMask || !prefix.empty();
}

// PRED = (a op b), the predicate that later instructions of the clause select
// on; with a destination, that value is also the result: R = (PRED = ...) ? 1 : 0.
void setPredicate(HlslGenerator& g, const AluInstruction& alu, std::string_view op)
{
    if (!hasDestination(g, alu))
    {
        writePredicateGuard(g, alu);
        append(g.out, "PRED = (");
        writeBinary(g, alu, op);
        g.out.push_back(')');
        return;
    }
    writeDestBegin(g, alu);
    append(g.out, "(PRED = (");
    writeBinary(g, alu, op);
    g.out.push_back(')');
    append(g.out, trueFalse(alu));
    writeDestEnd(g, alu);
}

// As the condition of an `if`, a predicate setter that only updates the
// execute mask and the predicate is the bare comparison, and any other is a
// value. One that updates the predicate assigns PRED, in straight-line code
// and, when some instruction of the program reads PRED, as a condition too.
void predicate(HlslGenerator& g, const AluInstruction& alu, std::string_view op)
{
    if (alu.updatePred && (!g.inCondition || g.readsPredicate()))
    {
        setPredicate(g, alu, op);
        return;
    }
    if (!alu.writeMask && alu.updateExecuteMask && alu.updatePred)
    {
        writeBinary(g, alu, op);
        return;
    }
    compare(g, alu, op);
}

// The multiplies without _IEEE in their names give 0 when either factor is
// 0, also for 0 * inf: mulDx9(a, b); the _IEEE ones are a * b.
bool isIeeeMultiply(const AluInstruction& alu)
{
    if (alu.encoding == AluEncoding::Op2)
    {
        return Op2Inst(alu.id) == Op2Inst::MulIeee;
    }
    const auto id = Op3Inst(alu.id);
    return id == Op3Inst::MuladdIeee || id == Op3Inst::MuladdIeeeM2 || id == Op3Inst::MuladdIeeeM4 ||
           id == Op3Inst::MuladdIeeeD2;
}

void writeProduct(HlslGenerator& g, const AluInstruction& alu)
{
    if (isIeeeMultiply(alu))
    {
        writeBinary(g, alu, " * ");
        return;
    }
    append(g.out, "mulDx9(");
    writeBinary(g, alu, ", ");
    g.out.push_back(')');
}

void multiply(HlslGenerator& g, const AluInstruction& alu)
{
    writeDestBegin(g, alu);
    writeProduct(g, alu);
    writeDestEnd(g, alu);
}

void writeMulAdd(HlslGenerator& g, const AluInstruction& alu)
{
    writeProduct(g, alu);
    append(g.out, " + ");
    g.writeSource(c(alu));
}

void mulAdd(HlslGenerator& g, const AluInstruction& alu)
{
    writeDestBegin(g, alu);
    writeMulAdd(g, alu);
    writeDestEnd(g, alu);
}

// (a * b + c) op k, with k written as a float for float sources.
void scaledMulAdd(HlslGenerator& g, const AluInstruction& alu, std::string_view op, std::string_view k)
{
    writeDestBegin(g, alu);
    g.out.push_back('(');
    writeMulAdd(g, alu);
    append(g.out, ") ");
    append(g.out, op);
    g.out.push_back(' ');
    append(g.out, k);
    // MULADD_M2 on floats gives (R1.x * R2.x + R3.x) * 2.0f; for integer sources the factor would
    // stay a plain 2.
    if (a(alu).valueType == ValueType::Float)
    {
        append(g.out, ".0f");
    }
    writeDestEnd(g, alu);
}

// ((a op 0) ? b : c)
void select(HlslGenerator& g, const AluInstruction& alu, std::string_view op)
{
    writeDestBegin(g, alu);
    append(g.out, "((");
    g.writeSource(a(alu));
    append(g.out, op);
    append(g.out, a(alu).valueType == ValueType::Float ? "0.0f" : "0");
    append(g.out, ") ? ");
    g.writeSource(b(alu));
    append(g.out, " : ");
    g.writeSource(c(alu));
    g.out.push_back(')');
    writeDestEnd(g, alu);
}

void writeFloat4(HlslGenerator& generator, const AluSource& s0, const AluSource& s1, const AluSource& s2,
                 const AluSource& s3)
{
    append(generator.out, "float4(");
    generator.writeSource(s0);
    append(generator.out, ", ");
    generator.writeSource(s1);
    append(generator.out, ", ");
    generator.writeSource(s2);
    append(generator.out, ", ");
    generator.writeSource(s3);
    generator.out.push_back(')');
}

void dot4(HlslGenerator& g, const AluReductionInstruction& reduction)
{
    const auto& units = reduction.units;
    if (!units[0] || !units[1] || !units[2] || !units[3])
    {
        append(g.out, "// Unimplemented ");
        append(g.out, reduction.name != nullptr ? reduction.name : findOp2Opcode(uint32_t(reduction.id)).name);
        return;
    }
    const AluInstruction* dest = units[0].get();
    for (const auto& member : units)
    {
        if (member->writeMask)
        {
            dest = member.get();
        }
    }
    // The products are DX9 multiplies, summed in slot order.
    writeDestBegin(g, *dest);
    append(g.out, "dotDx9(");
    writeFloat4(g, units[0]->srcs[0], units[1]->srcs[0], units[2]->srcs[0], units[3]->srcs[0]);
    append(g.out, ", ");
    writeFloat4(g, units[0]->srcs[1], units[1]->srcs[1], units[2]->srcs[1], units[3]->srcs[1]);
    g.out.push_back(')');
    writeDestEnd(g, *dest);
}

// KILLcc a, b: the pixel ends where a op b holds; the result, when one is
// kept, is that comparison as a float (1.0 or 0.0).
// The kill comes first, so that a result written to a source's register
// cannot change the comparison.
void kill(HlslGenerator& g, const AluInstruction& alu, std::string_view op)
{
    writePredicateGuard(g, alu);
    append(g.out, "if (");
    writeBinary(g, alu, op);
    append(g.out, ") ");
    g.writeKill();
    if (hasDestination(g, alu))
    {
        append(g.out, "; ");
        compare(g, alu, op);
    }
}

// A helper of the `shader` section's, called by its name: name(a) or name(a, b).
void helper(HlslGenerator& g, const AluInstruction& alu, std::string_view name, int args)
{
    call(g, alu, name, args);
}

// MOVA_INT fills the address register of its unit with the integer clamped
// to the index range -256..255; a register it writes takes the same value.
void moveToAddress(HlslGenerator& g, const AluInstruction& alu)
{
    writeDestBegin(g, alu);
    append(g.out, "AR.");
    writeChannel(g.out, alu.dstChan);
    append(g.out, " = clamp(");
    g.writeSource(a(alu));
    append(g.out, ", -256, 255)");
    writeDestEnd(g, alu);
}

// CUBE's four slots read the direction (x, y, z) as src0 of z, w and x, and
// each writes its own component of latteCube's (t, s, 2 * major axis,
// face). The value is taken once, into CUBE, before any member writes, as
// every slot of a group reads before any writes.
void cube(HlslGenerator& g, const AluReductionInstruction& reduction)
{
    const auto& units = reduction.units;
    if (!units[0] || !units[1] || !units[2] || !units[3])
    {
        append(g.out, "// Unimplemented ");
        append(g.out, reduction.name != nullptr ? reduction.name : findOp2Opcode(uint32_t(reduction.id)).name);
        return;
    }
    append(g.out, "CUBE = latteCube(float3(");
    g.writeSource(units[2]->srcs[0]);
    append(g.out, ", ");
    g.writeSource(units[3]->srcs[0]);
    append(g.out, ", ");
    g.writeSource(units[0]->srcs[0]);
    append(g.out, "))");
    for (size_t unit = 0; unit < 4; ++unit)
    {
        const AluInstruction& member = *units[unit];
        if (!hasDestination(g, member))
        {
            continue;
        }
        append(g.out, "; ");
        writeDestBeginOnChannel(g, member, int32_t(unit));
        append(g.out, "CUBE.");
        writeChannel(g.out, int32_t(unit));
        writeDestEnd(g, member);
    }
}

using Row2 = TranslatorRow<AluInstruction, Op2Inst>;
using Row3 = TranslatorRow<AluInstruction, Op3Inst>;
using H = HlslGenerator;
using I = AluInstruction;

} // namespace

bool isKill(const AluInstruction& alu)
{
    if (alu.encoding != AluEncoding::Op2)
    {
        return false;
    }
    switch (Op2Inst(alu.id))
    {
    case Op2Inst::Kille:
    case Op2Inst::Killgt:
    case Op2Inst::Killge:
    case Op2Inst::Killne:
    case Op2Inst::KillgtUint:
    case Op2Inst::KillgeUint:
    case Op2Inst::KilleInt:
    case Op2Inst::KillgtInt:
    case Op2Inst::KillgeInt:
    case Op2Inst::KillneInt:
        return true;
    default:
        return false;
    }
}

void writeChannel(text::TextSink& out, int32_t chan)
{
    if (chan >= 0 && chan < 4)
    {
        out.push_back("xyzw"[chan]);
    }
}

void writeIndexRegister(text::TextSink& out, int32_t indexMode)
{
    if (indexMode >= 0 && static_cast<size_t>(indexMode) < std::size(indexModeNames))
    {
        append(out, indexModeNames[indexMode]);
    }
}

// The widened double's six decimals are the text when the single reads back
// from them; else the shortest text that does, so that no literal loses bits
// on the way to the text. An integer, the commonest constant, always reads
// back, and its digits are quicker to make as an integer's.
void writeFloatConstant(text::TextSink& out, uint32_t bits)
{
    const auto value = std::bit_cast<float>(bits);
    if (std::trunc(value) == value && std::fabs(value) < 0x1p63f)
    {
        if (std::signbit(value))
        {
            out.push_back('-');
        }
        out.appendNumber(static_cast<int64_t>(std::fabs(value)));
        append(out, ".000000f");
        return;
    }
    // "-340282346638528859811704183484516925440.000000" is the longest.
    char text[64];
    char* end = std::to_chars(std::begin(text), std::end(text), double(value), std::chars_format::fixed, 6).ptr;
    float readBack = 0;
    const auto [parsed, error] = std::from_chars(text, end, readBack);
    const bool exact = error == std::errc() && parsed == end && std::bit_cast<uint32_t>(readBack) == bits;
    if (!exact && std::isfinite(value))
    {
        end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    }
    append(out, std::string_view(text, size_t(end - text)));
    out.push_back('f');
}

void writeDestBegin(HlslGenerator& generator, const AluInstruction& alu)
{
    writeDestBeginOnChannel(generator, alu, alu.inReduction ? int32_t(AluUnit::X) : alu.unit);
}

void writeDestBeginOnChannel(HlslGenerator& generator, const AluInstruction& alu, int32_t pvChannel)
{
    Out& out = generator.out;
    writePredicateGuard(generator, alu);
    if (alu.unit == int32_t(AluUnit::T))
    {
        append(out, generator.psPrefix(alu.groupPC));
    }
    else
    {
        const std::string_view prefix = generator.pvPrefix(alu.groupPC);
        if (!prefix.empty())
        {
            append(out, prefix);
            writeChannel(out, pvChannel);
            append(out, " = ");
        }
    }
    if (alu.writeMask)
    {
        generator.writeRegisterDestination(alu);
    }
    generator.openResult();
    if (alu.omod >= 1 && alu.omod <= 3)
    {
        out.push_back('(');
    }
    if (alu.clamp)
    {
        append(out, "clamp(");
    }
}

void writeDestEnd(HlslGenerator& generator, const AluInstruction& alu)
{
    static constexpr std::string_view omodClosers[] = {"", ") * 2", ") * 4", ") / 2"};
    if (alu.clamp)
    {
        append(generator.out, ", 0, 1)");
    }
    if (alu.omod >= 1 && alu.omod <= 3)
    {
        append(generator.out, omodClosers[alu.omod]);
    }
    generator.closeResult();
}

void HlslGenerator::writeRegisterDestination(const AluInstruction& alu)
{
    out.push_back('R');
    appendNumber(out, alu.dstGpr);
    if (alu.dstRel)
    {
        out.push_back('[');
        writeIndexRegister(out, alu.dstIndexMode);
        out.push_back(']');
    }
    out.push_back('.');
    writeChannel(out, alu.dstChan);
    append(out, " = ");
}

// ABS and NEG work on the sign bit: ABS clears it, then NEG flips it, so
// that an integer operand's NEG is not its two's complement negation and ABS
// with NEG is -|x|.
uint32_t applySignModifiers(uint32_t bits, bool abs, bool neg)
{
    if (abs)
    {
        bits &= 0x7FFFFFFFu;
    }
    return neg ? bits ^ 0x80000000u : bits;
}

std::string_view signModifierOperation(const AluSource& source)
{
    if (source.abs && source.neg)
    {
        return " | 0x80000000";
    }
    return source.abs ? " & 0x7FFFFFFF" : " ^ 0x80000000";
}

void HlslGenerator::writeSource(const AluSource& source)
{
    const bool constant = source.kind == AluSourceKind::FloatConstant || source.kind == AluSourceKind::IntConstant;
    const bool integer = source.valueType != ValueType::Float;
    if (integer && constant)
    {
        AluSource folded = source;
        folded.value = applySignModifiers(source.value, source.abs, source.neg);
        folded.abs = folded.neg = false;
        writeOperand(folded);
        return;
    }
    if (integer && (source.abs || source.neg))
    {
        out.push_back('(');
        writeOperand(source);
        append(out, signModifierOperation(source));
        out.push_back(')');
        return;
    }
    if (source.neg)
    {
        out.push_back('-');
    }
    if (source.abs)
    {
        append(out, "abs(");
    }
    writeOperand(source);
    if (source.abs)
    {
        out.push_back(')');
    }
}

void HlslGenerator::writeOperand(const AluSource& source)
{
    switch (source.kind)
    {
    case AluSourceKind::Gpr:
        out.push_back('R');
        appendNumber(out, source.sel);
        break;
    case AluSourceKind::KcacheBank0:
        append(out, "KcackeBank0_");
        appendNumber(out, source.sel);
        break;
    case AluSourceKind::KcacheBank1:
        append(out, "KcackeBank1_");
        appendNumber(out, source.sel);
        break;
    case AluSourceKind::PreviousVector:
        append(out, "PV");
        break;
    case AluSourceKind::PreviousScalar:
        append(out, "PS");
        break;
    case AluSourceKind::ConstantFile:
        out.push_back('C');
        appendNumber(out, source.sel);
        break;
    case AluSourceKind::FloatConstant:
        writeConstant(out, source);
        break;
    case AluSourceKind::IntConstant:
        appendNumber(out, static_cast<int32_t>(source.value));
        break;
    case AluSourceKind::Unknown:
        out.format("__UNK_SEL({})__", source.sel);
        break;
    }
    if (source.rel)
    {
        out.push_back('[');
        writeIndexRegister(out, source.indexMode);
        out.push_back(']');
    }
    if (hasChannel(source.kind))
    {
        out.push_back('.');
        writeChannel(out, source.chan);
    }
}

constinit const TranslatorTable<AluInstruction, Op2Inst, op2Limit> op2Translators = {
    Row2{Op2Inst::Add, [](H& g, const I& i) { infix(g, i, " + "); }},
    Row2{Op2Inst::AddInt, [](H& g, const I& i) { infix(g, i, " + "); }},
    Row2{Op2Inst::SubInt, [](H& g, const I& i) { infix(g, i, " - "); }},
    Row2{Op2Inst::Mul, multiply},
    Row2{Op2Inst::MulIeee, multiply},
    Row2{Op2Inst::AndInt, [](H& g, const I& i) { infix(g, i, " & "); }},
    Row2{Op2Inst::OrInt, [](H& g, const I& i) { infix(g, i, " | "); }},
    Row2{Op2Inst::XorInt, [](H& g, const I& i) { infix(g, i, " ^ "); }},
    Row2{Op2Inst::NotInt, [](H& g, const I& i) { prefixed(g, i, "~"); }},
    Row2{Op2Inst::AshrInt, shiftRight},
    Row2{Op2Inst::LshrInt, shiftRight},
    Row2{Op2Inst::LshlInt, [](H& g, const I& i) { infix(g, i, " << "); }},
    Row2{Op2Inst::Max, [](H& g, const I& i) { call(g, i, "max", 2); }},
    Row2{Op2Inst::MaxDx10, [](H& g, const I& i) { call(g, i, "max", 2); }},
    Row2{Op2Inst::MaxInt, [](H& g, const I& i) { call(g, i, "max", 2); }},
    Row2{Op2Inst::MaxUint, [](H& g, const I& i) { call(g, i, "max", 2); }},
    Row2{Op2Inst::Min, [](H& g, const I& i) { call(g, i, "min", 2); }},
    Row2{Op2Inst::MinDx10, [](H& g, const I& i) { call(g, i, "min", 2); }},
    Row2{Op2Inst::MinInt, [](H& g, const I& i) { call(g, i, "min", 2); }},
    Row2{Op2Inst::MinUint, [](H& g, const I& i) { call(g, i, "min", 2); }},
    Row2{Op2Inst::Mov, [](H& g, const I& i) { prefixed(g, i, ""); }},
    Row2{Op2Inst::Ceil, [](H& g, const I& i) { call(g, i, "ceil", 1); }},
    Row2{Op2Inst::Floor, [](H& g, const I& i) { call(g, i, "floor", 1); }},
    Row2{Op2Inst::Fract, [](H& g, const I& i) { call(g, i, "frac", 1); }},
    Row2{Op2Inst::Trunc, [](H& g, const I& i) { call(g, i, "trunc", 1); }},
    Row2{Op2Inst::Cos, [](H& g, const I& i) { trigonometric(g, i, "cos"); }},
    Row2{Op2Inst::Sin, [](H& g, const I& i) { trigonometric(g, i, "sin"); }},
    Row2{Op2Inst::ExpIeee, [](H& g, const I& i) { call(g, i, "exp2", 1); }},
    Row2{Op2Inst::LogIeee, [](H& g, const I& i) { call(g, i, "log2", 1); }},
    Row2{Op2Inst::RecipIeee, [](H& g, const I& i) { call(g, i, "rcp", 1); }},
    Row2{Op2Inst::RecipsqrtIeee, [](H& g, const I& i) { call(g, i, "rsqrt", 1); }},
    Row2{Op2Inst::SqrtIeee, [](H& g, const I& i) { call(g, i, "sqrt", 1); }},
    Row2{Op2Inst::FltToInt, [](H& g, const I& i) { call(g, i, "int", 1); }},
    Row2{Op2Inst::FltToUint, [](H& g, const I& i) { call(g, i, "uint", 1); }},
    Row2{Op2Inst::IntToFlt, [](H& g, const I& i) { call(g, i, "float", 1); }},
    Row2{Op2Inst::UintToFlt, [](H& g, const I& i) { call(g, i, "float", 1); }},
    Row2{Op2Inst::Sete, [](H& g, const I& i) { compare(g, i, " == "); }},
    Row2{Op2Inst::Setgt, [](H& g, const I& i) { compare(g, i, " > "); }},
    Row2{Op2Inst::Setge, [](H& g, const I& i) { compare(g, i, " >= "); }},
    Row2{Op2Inst::Setne, [](H& g, const I& i) { compare(g, i, " != "); }},
    Row2{Op2Inst::SeteDx10, [](H& g, const I& i) { compare(g, i, " == "); }},
    Row2{Op2Inst::SetgtDx10, [](H& g, const I& i) { compare(g, i, " > "); }},
    Row2{Op2Inst::SetgeDx10, [](H& g, const I& i) { compare(g, i, " >= "); }},
    Row2{Op2Inst::SetneDx10, [](H& g, const I& i) { compare(g, i, " != "); }},
    Row2{Op2Inst::SeteInt, [](H& g, const I& i) { compare(g, i, " == "); }},
    Row2{Op2Inst::SetgtInt, [](H& g, const I& i) { compare(g, i, " > "); }},
    Row2{Op2Inst::SetgeInt, [](H& g, const I& i) { compare(g, i, " >= "); }},
    Row2{Op2Inst::SetneInt, [](H& g, const I& i) { compare(g, i, " != "); }},
    Row2{Op2Inst::SetgtUint, [](H& g, const I& i) { compare(g, i, " > "); }},
    Row2{Op2Inst::SetgeUint, [](H& g, const I& i) { compare(g, i, " >= "); }},
    Row2{Op2Inst::PredSete, [](H& g, const I& i) { predicate(g, i, " == "); }},
    Row2{Op2Inst::PredSetgt, [](H& g, const I& i) { predicate(g, i, " > "); }},
    Row2{Op2Inst::PredSetge, [](H& g, const I& i) { predicate(g, i, " >= "); }},
    Row2{Op2Inst::PredSetne, [](H& g, const I& i) { predicate(g, i, " != "); }},
    Row2{Op2Inst::PredSeteInt, [](H& g, const I& i) { predicate(g, i, " == "); }},
    Row2{Op2Inst::PredSetgtInt, [](H& g, const I& i) { predicate(g, i, " > "); }},
    Row2{Op2Inst::PredSetgeInt, [](H& g, const I& i) { predicate(g, i, " >= "); }},
    Row2{Op2Inst::PredSetneInt, [](H& g, const I& i) { predicate(g, i, " != "); }},
    Row2{Op2Inst::PredSetgtUint, [](H& g, const I& i) { predicate(g, i, " > "); }},
    Row2{Op2Inst::PredSetgeUint, [](H& g, const I& i) { predicate(g, i, " >= "); }},
    Row2{Op2Inst::Kille, [](H& g, const I& i) { kill(g, i, " == "); }},
    Row2{Op2Inst::Killgt, [](H& g, const I& i) { kill(g, i, " > "); }},
    Row2{Op2Inst::Killge, [](H& g, const I& i) { kill(g, i, " >= "); }},
    Row2{Op2Inst::Killne, [](H& g, const I& i) { kill(g, i, " != "); }},
    Row2{Op2Inst::KillgtUint, [](H& g, const I& i) { kill(g, i, " > "); }},
    Row2{Op2Inst::KillgeUint, [](H& g, const I& i) { kill(g, i, " >= "); }},
    Row2{Op2Inst::KilleInt, [](H& g, const I& i) { kill(g, i, " == "); }},
    Row2{Op2Inst::KillgtInt, [](H& g, const I& i) { kill(g, i, " > "); }},
    Row2{Op2Inst::KillgeInt, [](H& g, const I& i) { kill(g, i, " >= "); }},
    Row2{Op2Inst::KillneInt, [](H& g, const I& i) { kill(g, i, " != "); }},
    Row2{Op2Inst::MovaInt, moveToAddress},
    Row2{Op2Inst::Rndne, [](H& g, const I& i) { helper(g, i, "latteRoundEven", 1); }},
    Row2{Op2Inst::MulloInt, [](H& g, const I& i) { infix(g, i, " * "); }},
    Row2{Op2Inst::MulloUint, [](H& g, const I& i) { infix(g, i, " * "); }},
    Row2{Op2Inst::MulhiInt, [](H& g, const I& i) { helper(g, i, "latteMulHiInt", 2); }},
    Row2{Op2Inst::MulhiUint, [](H& g, const I& i) { helper(g, i, "latteMulHiUint", 2); }},
    Row2{Op2Inst::RecipUint, [](H& g, const I& i) { helper(g, i, "latteRecipUint", 1); }},
    Row2{Op2Inst::RecipClamped, [](H& g, const I& i) { helper(g, i, "latteRecipClamped", 1); }},
    Row2{Op2Inst::RecipsqrtClamped, [](H& g, const I& i) { helper(g, i, "latteRecipSqrtClamped", 1); }},
    Row2{Op2Inst::LogClamped, [](H& g, const I& i) { helper(g, i, "latteLogClamped", 1); }},
};

constinit const TranslatorTable<AluInstruction, Op3Inst, op3Limit> op3Translators = {
    Row3{Op3Inst::Muladd, mulAdd},
    Row3{Op3Inst::MuladdIeee, mulAdd},
    Row3{Op3Inst::MuladdM2, [](H& g, const I& i) { scaledMulAdd(g, i, "*", "2"); }},
    Row3{Op3Inst::MuladdIeeeM2, [](H& g, const I& i) { scaledMulAdd(g, i, "*", "2"); }},
    Row3{Op3Inst::MuladdM4, [](H& g, const I& i) { scaledMulAdd(g, i, "*", "4"); }},
    Row3{Op3Inst::MuladdIeeeM4, [](H& g, const I& i) { scaledMulAdd(g, i, "*", "4"); }},
    Row3{Op3Inst::MuladdD2, [](H& g, const I& i) { scaledMulAdd(g, i, "/", "2"); }},
    Row3{Op3Inst::MuladdIeeeD2, [](H& g, const I& i) { scaledMulAdd(g, i, "/", "2"); }},
    Row3{Op3Inst::Cnde, [](H& g, const I& i) { select(g, i, " == "); }},
    Row3{Op3Inst::Cndgt, [](H& g, const I& i) { select(g, i, " > "); }},
    Row3{Op3Inst::Cndge, [](H& g, const I& i) { select(g, i, " >= "); }},
    Row3{Op3Inst::CndeInt, [](H& g, const I& i) { select(g, i, " == "); }},
    Row3{Op3Inst::CndgtInt, [](H& g, const I& i) { select(g, i, " > "); }},
    Row3{Op3Inst::CndgeInt, [](H& g, const I& i) { select(g, i, " >= "); }},
};

constinit const TranslatorTable<AluReductionInstruction, Op2Inst, op2Limit> reductionTranslators = {
    TranslatorRow<AluReductionInstruction, Op2Inst>{Op2Inst::Dot4, dot4},
    TranslatorRow<AluReductionInstruction, Op2Inst>{Op2Inst::Cube, cube},
};

} // namespace latte::shadir
