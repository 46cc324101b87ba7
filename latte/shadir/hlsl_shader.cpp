// The `shader` section: its declarations and entry point, written from what
// the uses pass found, and the generator of its body, whose hooks type every
// operand as its opcode reads it, make registers and constants arrays of
// 32-bit words, and write as valid code the texts the transcription leaves
// odd.
#include "latte/shadir/hlsl_generator.h"
#include "latte/shadir/hlsl_translators.h"
#include "latte/shadir/hlsl_uses.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cmath>
#include <iterator>
#include <set>
#include <span>
#include <string>

namespace latte::shadir
{
namespace
{

// The constant file and the constant-cache banks, as many entries as their
// selectors reach.
constexpr uint32_t constantFileEntries = 256;

bool isChannel(int32_t sel)
{
    return sel >= 0 && sel < 4;
}

// The register channels a fetch fills: the channels whose destination select
// names a component take the fetched value's components, which writeValue
// writes given their swizzle; the constant selects are stored by statements
// of their own on the same line. False when the fetch writes no channel.
template <typename WriteValue>
bool writeFetchDestinations(text::TextSink& out, const TexInstruction& tex, WriteValue writeValue)
{
    bool first = true;
    const auto writeDest = [&](std::string_view channels)
    {
        append(out, first ? "R[" : "; R[");
        first = false;
        appendNumber(out, tex.dstGpr);
        append(out, "].");
        append(out, channels);
        append(out, " = ");
    };
    std::string channels;
    std::string components;
    for (size_t i = 0; i < 4; ++i)
    {
        if (isChannel(tex.dstSel[i]))
        {
            channels.push_back("xyzw"[i]);
            components.push_back("xyzw"[tex.dstSel[i]]);
        }
    }
    if (!channels.empty())
    {
        writeDest(channels);
        writeValue(std::string_view(components));
    }
    for (size_t i = 0; i < 4; ++i)
    {
        const int32_t sel = tex.dstSel[i];
        if (sel == int32_t(ComponentSelect::Constant0) || sel == int32_t(ComponentSelect::Constant1))
        {
            writeDest(std::string_view("xyzw").substr(i, 1));
            append(out, sel == int32_t(ComponentSelect::Constant1) ? "0x3F800000u" : "0u");
        }
    }
    return !first;
}

// A constant is read as the type its opcode reads: the bits of a float, of a
// signed or of an unsigned integer. A float that has no literal text gets its
// bits; a negative number is parenthesised, so that a negated one never reads
// as a decrement.
void writeTypedConstant(text::TextSink& out, const AluSource& source)
{
    const uint32_t bits = source.value;
    switch (source.valueType)
    {
    case ValueType::Float:
        if (!std::isfinite(std::bit_cast<float>(bits)))
        {
            out.format("asfloat(0x{:08X}u)", bits);
        }
        else if (std::signbit(std::bit_cast<float>(bits)))
        {
            out.push_back('(');
            writeFloatConstant(out, bits);
            out.push_back(')');
        }
        else
        {
            writeFloatConstant(out, bits);
        }
        break;
    case ValueType::Int:
        if (bits == 0x80000000u)
        {
            append(out, "(-2147483647 - 1)");
        }
        else if (static_cast<int32_t>(bits) < 0)
        {
            out.push_back('(');
            appendNumber(out, static_cast<int32_t>(bits));
            out.push_back(')');
        }
        else
        {
            appendNumber(out, static_cast<int32_t>(bits));
        }
        break;
    case ValueType::Uint:
        appendNumber(out, bits);
        out.push_back('u');
        break;
    }
}

// The reinterpretation of a register word as the type a source is read as.
std::string_view typedReadOpener(ValueType type)
{
    switch (type)
    {
    case ValueType::Float:
        return "asfloat(";
    case ValueType::Int:
        return "asint(";
    case ValueType::Uint:
        break;
    }
    return {};
}

// The register files and constant buffers are arrays; a relative read adds
// its index register to the entry. Only they take one: the index of a PV, PS
// or constant read means nothing.
void writeTypedIndexed(text::TextSink& out, std::string_view file, const AluSource& source)
{
    append(out, file);
    out.push_back('[');
    appendNumber(out, source.sel);
    if (source.rel && source.indexMode >= 0 && static_cast<size_t>(source.indexMode) < std::size(indexModeNames))
    {
        append(out, " + ");
        writeIndexRegister(out, source.indexMode);
    }
    append(out, "].");
    writeChannel(out, source.chan);
}

// A constant-cache read is a read of the buffer its clause locked, at the
// absolute line: CB3[32].x for line 0 of a bank that locks CB3 from line 32.
void writeConstantCacheRead(text::TextSink& out, const AluSource& source)
{
    out.format("CB{}[{}", source.constantBuffer, source.constantLine);
    if (source.constantLoopIndex)
    {
        append(out, " + AL");
    }
    if (source.rel && source.indexMode >= 0 && static_cast<size_t>(source.indexMode) < std::size(indexModeNames))
    {
        append(out, " + ");
        writeIndexRegister(out, source.indexMode);
    }
    append(out, "].");
    writeChannel(out, source.chan);
}

// The first `count` selects of a register as a float vector: a swizzle of
// the register when every one names a channel, else one value per select,
// the constants as themselves and anything else as 0.
void writeTypedVector(text::TextSink& out, uint32_t gpr, const std::array<int32_t, 4>& sel, size_t count)
{
    const auto selects = std::span(sel).first(count);
    if (std::all_of(selects.begin(), selects.end(), isChannel))
    {
        append(out, "asfloat(R[");
        appendNumber(out, gpr);
        append(out, "].");
        for (const int32_t s : selects)
        {
            writeChannel(out, s);
        }
        out.push_back(')');
        return;
    }
    append(out, "float");
    out.appendNumber(count);
    out.push_back('(');
    for (size_t i = 0; i < count; ++i)
    {
        append(out, i == 0 ? "" : ", ");
        if (isChannel(sel[i]))
        {
            append(out, "asfloat(R[");
            appendNumber(out, gpr);
            append(out, "].");
            writeChannel(out, sel[i]);
            out.push_back(')');
        }
        else
        {
            append(out, sel[i] == int32_t(ComponentSelect::Constant1) ? "1.0f" : "0.0f");
        }
    }
    out.push_back(')');
}

class ShaderBodyGenerator final : public HlslGenerator
{
public:
    ShaderBodyGenerator(const Shader& program, text::TextSink& text, ShaderStage stage)
        : HlslGenerator(program, text, "    "), stage_(stage)
    {
    }

    void writeSource(const AluSource& source) override;
    void writeOperand(const AluSource& source) override;

    void writeRegisterDestination(const AluInstruction& alu) override
    {
        append(out, "R[");
        appendNumber(out, alu.dstGpr);
        if (alu.dstRel && alu.dstIndexMode >= 0 && static_cast<size_t>(alu.dstIndexMode) < std::size(indexModeNames))
        {
            append(out, " + ");
            writeIndexRegister(out, alu.dstIndexMode);
        }
        append(out, "].");
        writeChannel(out, alu.dstChan);
        append(out, " = ");
    }

    // Every result is stored as the word its bits make.
    void openResult() override { append(out, "asuint("); }
    void closeResult() override { out.push_back(')'); }

    void writeSample(const TexInstruction& tex, std::string_view method, bool compare) override;
    void writeExport(const ExportInstruction& exp) override;
    void writeVertexFetch(const TexInstruction& tex) override;

    // A compiler refuses a break or continue that no loop encloses; the
    // transcription writes it wherever the flow put it.
    void writeLoopExit(const CfInstruction& cf, std::string_view statement) override
    {
        if (loops == 0)
        {
            append(out, "// ");
            append(out, cf.name != nullptr ? cf.name : "");
            append(out, " outside a loop");
            return;
        }
        append(out, statement);
    }

    void writeKill() override { append(out, "latteKill()"); }

    // A harness bounds the loops through latteLoop.
    std::string_view loopHead() const override { return "while (latteLoop()) {"; }

    // An untranslated instruction calls latteUntranslated, so that a harness
    // can tell one that runs from one that does not; an untranslated CF
    // instruction is the structure's, which the blocks already carry.
    void writeUnimplemented(const char* name, std::string_view form, int32_t id) override
    {
        if (!inCondition)
        {
            if (form != "CF")
            {
                append(out, "latteUntranslated(); ");
            }
            HlslGenerator::writeUnimplemented(name, form, id);
            return;
        }
        // A condition that cannot be translated must still be an expression.
        append(out, "latteUntranslatedCondition() /* Unimplemented ");
        append(out, name != nullptr ? name : "");
        append(out, " */");
    }

private:
    ShaderStage stage_;
};

// A constant's ABS and NEG of an integer type are folded into its bits; a
// register word's are applied to the word, whose sign bit they set, clear or
// flip; a float's are the float's.
void ShaderBodyGenerator::writeSource(const AluSource& source)
{
    const bool constant = source.kind == AluSourceKind::FloatConstant || source.kind == AluSourceKind::IntConstant;
    const bool integer = source.valueType != ValueType::Float;
    const bool modified = source.abs || source.neg;
    if (constant && integer)
    {
        AluSource folded = source;
        folded.value = applySignModifiers(source.value, source.abs, source.neg);
        writeTypedConstant(out, folded);
        return;
    }
    if (integer)
    {
        const std::string_view opener = typedReadOpener(source.valueType);
        append(out, opener.empty() && modified ? "(" : opener);
        writeOperand(source);
        if (modified)
        {
            append(out, signModifierOperation(source));
            out.push_back('u');
        }
        if (!opener.empty() || modified)
        {
            out.push_back(')');
        }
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
    if (constant)
    {
        writeTypedConstant(out, source);
    }
    else
    {
        append(out, "asfloat(");
        writeOperand(source);
        out.push_back(')');
    }
    if (source.abs)
    {
        out.push_back(')');
    }
}

// The word an operand names, as stored.
void ShaderBodyGenerator::writeOperand(const AluSource& source)
{
    switch (source.kind)
    {
    case AluSourceKind::Gpr:
        writeTypedIndexed(out, "R", source);
        break;
    case AluSourceKind::KcacheBank0:
    case AluSourceKind::KcacheBank1:
        writeConstantCacheRead(out, source);
        break;
    case AluSourceKind::ConstantFile:
        writeTypedIndexed(out, "C", source);
        break;
    case AluSourceKind::PreviousVector:
        append(out, "PV.");
        writeChannel(out, source.chan);
        break;
    case AluSourceKind::PreviousScalar:
        append(out, "PS");
        break;
    case AluSourceKind::FloatConstant:
    case AluSourceKind::IntConstant:
        writeTypedConstant(out, source);
        break;
    case AluSourceKind::Unknown:
        // A selector that names no operand reads nothing.
        append(out, "0u");
        break;
    }
}

// A destination select names the component of the fetched value that each
// register channel takes, or a constant, or leaves the channel as it is; the
// constants are stored by statements of their own on the same line. Every
// fetch is a call of a hook (latteSample, latteSampleCompare, and their
// LevelZero forms where a vertex program has no derivatives) with the
// resource, the sampler, the selected coordinates, the offsets and which
// coordinates are normalised.
void ShaderBodyGenerator::writeSample(const TexInstruction& tex, std::string_view, bool compare)
{
    const bool vertex = stage_ == ShaderStage::Vertex;
    const bool written = writeFetchDestinations(out, tex,
                                                [&](std::string_view components)
                                                {
                                                    append(out, "asuint(");
                                                    append(out, compare ? "latteSampleCompare" : "latteSample");
                                                    append(out, vertex ? "LevelZero(" : "(");
                                                    out.format("{}u, {}u, ", tex.resourceId, tex.samplerId);
                                                    writeTypedVector(out, tex.srcGpr, tex.srcSel, 4);
                                                    out.format(", int3({}, {}, {}), uint4({}u, {}u, {}u, {}u)).",
                                                               tex.offset[0], tex.offset[1], tex.offset[2],
                                                               tex.coordType[0] ? 1 : 0, tex.coordType[1] ? 1 : 0,
                                                               tex.coordType[2] ? 1 : 0, tex.coordType[3] ? 1 : 0);
                                                    if (compare)
                                                    {
                                                        // The comparison gives one value, which every channel takes.
                                                        append(out, "xxxx.");
                                                    }
                                                    append(out, components);
                                                    out.push_back(')');
                                                });
    if (!written)
    {
        append(out, "// ");
        append(out, tex.name != nullptr ? tex.name : "");
        append(out, " writes no channel");
    }
}

// The four words of an element through latteFetchVertex (buffer, index,
// byte offset, data format), each register channel taking the word its
// select names, or a constant.
void ShaderBodyGenerator::writeVertexFetch(const TexInstruction& tex)
{
    const bool written =
        writeFetchDestinations(out, tex,
                               [&](std::string_view components)
                               {
                                   out.format("latteFetchVertex({}u, R[{}].", tex.resourceId, tex.srcGpr);
                                   writeChannel(out, tex.srcSel[0]);
                                   const char* format = findName(vtxDataFormatNames, tex.dataFormat);
                                   out.format(", {}u, {}u /* {} */).{}", tex.fetchOffset, tex.dataFormat,
                                              format != nullptr ? format : "", components);
                               });
    if (!written)
    {
        append(out, "// VTX_FETCH writes no channel");
    }
}

void ShaderBodyGenerator::writeExport(const ExportInstruction& exp)
{
    static constexpr std::string_view targets[] = {"result.color", "result.position", "result.param"};
    const auto type = static_cast<uint32_t>(exp.exportType);
    if (type >= std::size(targets))
    {
        // No output of the shader stands for this type.
        append(out, "// ");
        append(out, exp.name != nullptr ? exp.name : "");
        append(out, " of type ");
        appendNumber(out, type);
        return;
    }
    append(out, targets[type]);
    appendNumber(out, static_cast<uint32_t>(exp.arrayBase));
    append(out, " = ");
    writeTypedVector(out, exp.rwGpr, exp.srcSel, 4);
}

void line(text::TextSink& out, std::string_view text)
{
    append(out, text);
    out.push_back('\n');
}

// The size is the highest register used plus one, since R is indexed by register number: with only
// registers 0 and 5 in use it is 6. A body that uses none gives 0, which leaves the array out.
uint32_t registerArraySize(const HlslUses& uses)
{
    // A relative index is known only when the shader runs, so the registers named in the text set
    // no upper bound and the whole file is declared.
    if (uses.relativeRegisters)
    {
        return HlslUses::registerCount;
    }
    uint32_t size = 0;
    for (uint32_t gpr = 0; gpr < HlslUses::registerCount; ++gpr)
    {
        if (uses.registers.test(gpr))
        {
            size = gpr + 1;
        }
    }
    return size;
}

void writeConstantBuffer(text::TextSink& out, std::string_view buffer, uint32_t slot, std::string_view array,
                         uint32_t entries)
{
    out.format("cbuffer {} : register(b{}, space1)\n{{\n    uint4 {}[{}];\n}};\n", buffer, slot, array, entries);
}

bool isDx9Multiply(const AluInstruction& alu)
{
    if (alu.encoding == AluEncoding::Op2)
    {
        return Op2Inst(alu.id) == Op2Inst::Mul;
    }
    const auto id = Op3Inst(alu.id);
    return id == Op3Inst::Muladd || id == Op3Inst::MuladdM2 || id == Op3Inst::MuladdM4 || id == Op3Inst::MuladdD2;
}

// Whether the body calls mulDx9, or dotDx9 which calls it.
bool usesDx9Multiply(const Shader& shader)
{
    return std::any_of(shader.code.begin(), shader.code.end(),
                       [](const auto& insn)
                       {
                           return (insn->type == InstructionType::AluReduction &&
                                   static_cast<const AluReductionInstruction&>(*insn).id == int32_t(Op2Inst::Dot4)) ||
                                  (insn->type == InstructionType::Alu &&
                                   isDx9Multiply(static_cast<const AluInstruction&>(*insn)));
                       });
}

// The helpers of the opcodes that HLSL has no operation for, each written
// when the body calls it.
void writeMathHelpers(text::TextSink& out, const Shader& shader)
{
    // A bit per OP2 opcode, so that finding them allocates nothing.
    std::bitset<op2Limit> used;
    const auto note = [&used](int32_t id)
    {
        if (id >= 0 && size_t(id) < op2Limit)
        {
            used.set(size_t(id));
        }
    };
    for (const auto& insn : shader.code)
    {
        if (insn->type == InstructionType::Alu &&
            static_cast<const AluInstruction&>(*insn).encoding == AluEncoding::Op2)
        {
            note(static_cast<const AluInstruction&>(*insn).id);
        }
        else if (insn->type == InstructionType::AluReduction)
        {
            note(static_cast<const AluReductionInstruction&>(*insn).id);
        }
    }
    const auto uses = [&used](Op2Inst op) { return used.test(static_cast<size_t>(op)); };
    if (uses(Op2Inst::Rndne))
    {
        line(out, "float latteRoundEven(float x)");
        line(out, "{");
        line(out, "    precise float r = floor(x);");
        line(out, "    precise float d = x - r;");
        line(out, "    precise float rounded = (d > 0.5f || (d == 0.5f && frac(r * 0.5f) != 0.0f)) ? r + 1.0f : r;");
        line(out, "    // A value rounded to zero keeps its sign.");
        line(out, "    return asfloat(asuint(rounded) | (asuint(x) & 0x80000000u));");
        line(out, "}");
    }
    if (uses(Op2Inst::MulhiUint) || uses(Op2Inst::MulhiInt))
    {
        line(out, "// The high word of the 64-bit product, from 16-bit halves.");
        line(out, "uint latteMulHiUint(uint a, uint b)");
        line(out, "{");
        line(out, "    uint al = a & 0xFFFFu;");
        line(out, "    uint ah = a >> 16;");
        line(out, "    uint bl = b & 0xFFFFu;");
        line(out, "    uint bh = b >> 16;");
        line(out, "    uint lh = al * bh;");
        line(out, "    uint hl = ah * bl;");
        line(out, "    uint middle = ((al * bl) >> 16) + (lh & 0xFFFFu) + (hl & 0xFFFFu);");
        line(out, "    return ah * bh + (lh >> 16) + (hl >> 16) + (middle >> 16);");
        line(out, "}");
    }
    if (uses(Op2Inst::MulhiInt))
    {
        line(out, "int latteMulHiInt(int a, int b)");
        line(out, "{");
        line(out, "    uint high = latteMulHiUint(asuint(a), asuint(b));");
        line(out, "    high -= a < 0 ? asuint(b) : 0u;");
        line(out, "    high -= b < 0 ? asuint(a) : 0u;");
        line(out, "    return asint(high);");
        line(out, "}");
    }
    if (uses(Op2Inst::RecipUint))
    {
        line(out, "// 2^32 / a, rounded down; all ones for 0 and 1.");
        line(out, "uint latteRecipUint(uint a)");
        line(out, "{");
        line(out, "    if (a <= 1u) return 0xFFFFFFFFu;");
        line(out, "    return 0xFFFFFFFFu / a + ((0xFFFFFFFFu % a) + 1u == a ? 1u : 0u);");
        line(out, "}");
    }
    if (uses(Op2Inst::RecipClamped) || uses(Op2Inst::RecipsqrtClamped) || uses(Op2Inst::LogClamped))
    {
        line(out, "// The _CLAMPED forms give the largest finite value for an infinity.");
        line(out, "float latteClampInfinity(float x)");
        line(out, "{");
        line(out, "    return isinf(x) ? (x < 0.0f ? -asfloat(0x7F7FFFFFu) : asfloat(0x7F7FFFFFu)) : x;");
        line(out, "}");
    }
    if (uses(Op2Inst::RecipClamped))
    {
        line(out, "float latteRecipClamped(float x) { return latteClampInfinity(rcp(x)); }");
    }
    if (uses(Op2Inst::RecipsqrtClamped))
    {
        line(out, "float latteRecipSqrtClamped(float x) { return latteClampInfinity(rsqrt(x)); }");
    }
    if (uses(Op2Inst::LogClamped))
    {
        line(out, "float latteLogClamped(float x) { return latteClampInfinity(log2(x)); }");
    }
    if (uses(Op2Inst::Cube))
    {
        line(out, "static float4 CUBE;");
        line(out, "// CUBE: (t, s, 2 * major axis, face) of a direction, by its major axis.");
        line(out, "float4 latteCube(float3 v)");
        line(out, "{");
        line(out, "    float3 a = abs(v);");
        line(out, "    if (a.z >= a.x && a.z >= a.y)");
        line(out, "        return float4(-v.y, v.z < 0.0f ? -v.x : v.x, 2.0f * v.z, v.z < 0.0f ? 5.0f : 4.0f);");
        line(out, "    if (a.y >= a.x)");
        line(out, "        return float4(v.y < 0.0f ? -v.z : v.z, v.x, 2.0f * v.y, v.y < 0.0f ? 3.0f : 2.0f);");
        line(out, "    return float4(-v.y, v.x < 0.0f ? v.z : -v.z, 2.0f * v.x, v.x < 0.0f ? 1.0f : 0.0f);");
        line(out, "}");
    }
}

void writeDx9Multiply(text::TextSink& out)
{
    line(out, "// The multiplies without _IEEE give 0 when either factor is 0, also for 0 * inf.");
    line(out, "float mulDx9(float a, float b)");
    line(out, "{");
    line(out, "    return (a == 0.0f || b == 0.0f) ? 0.0f : a * b;");
    line(out, "}");
    line(out, "float dotDx9(float4 a, float4 b)");
    line(out, "{");
    line(out, "    precise float sum = mulDx9(a.x, b.x) + mulDx9(a.y, b.y);");
    line(out, "    sum = sum + mulDx9(a.z, b.z);");
    line(out, "    return sum + mulDx9(a.w, b.w);");
    line(out, "}");
}

// What the body calls: which hooks, and which texture and sampler pairs
// the fetch hooks read by default.
struct HookUses
{
    bool loop = false;
    bool untranslated = false;
    bool kill = false;
    struct Fetch
    {
        uint32_t texture = 0;
        uint32_t sampler = 0;
        auto operator<=>(const Fetch&) const = default;
    };
    std::set<Fetch> samples;
    std::set<Fetch> compares;
};

bool translated(const Instruction& insn)
{
    switch (insn.type)
    {
    case InstructionType::Alu:
        return aluTranslator(static_cast<const AluInstruction&>(insn)) != nullptr;
    case InstructionType::AluReduction:
    {
        const auto& reduction = static_cast<const AluReductionInstruction&>(insn);
        return reductionTranslators.find(reduction.id) != nullptr &&
               std::all_of(reduction.units.begin(), reduction.units.end(), [](const auto& m) { return m != nullptr; });
    }
    case InstructionType::Tex:
        return texTranslators.find(static_cast<const TexInstruction&>(insn).id) != nullptr;
    case InstructionType::Export:
    case InstructionType::Cf:
        break;
    }
    return true;
}

HookUses findHookUses(const Shader& shader)
{
    HookUses uses;
    for (const auto& insn : shader.code)
    {
        if (insn->type == InstructionType::Cf)
        {
            const auto id = CfInst(static_cast<const CfInstruction&>(*insn).id);
            uses.loop =
                uses.loop || id == CfInst::LoopStart || id == CfInst::LoopStartDx10 || id == CfInst::LoopStartNoAl;
            continue;
        }
        uses.untranslated = uses.untranslated || !translated(*insn);
        if (insn->type == InstructionType::Alu)
        {
            uses.kill = uses.kill || isKill(static_cast<const AluInstruction&>(*insn));
        }
        if (insn->type == InstructionType::Tex)
        {
            const auto& tex = static_cast<const TexInstruction&>(*insn);
            const HookUses::Fetch fetch{tex.resourceId, tex.samplerId};
            if (TexInst(tex.id) == TexInst::Sample)
            {
                uses.samples.insert(fetch);
            }
            else if (TexInst(tex.id) == TexInst::SampleC)
            {
                uses.compares.insert(fetch);
            }
        }
    }
    return uses;
}

// The hooks as this text defines them when the harness that includes it
// does not define LATTE_HOOKS and its own: loops without a bound, nothing
// for an untranslated instruction, a discarded pixel for a kill, and the
// fetches from the textures below, level 0 in a vertex program.
void writeDefaultHooks(text::TextSink& out, ShaderStage stage, const HookUses& hooks)
{
    if (hooks.loop)
    {
        line(out, "bool latteLoop() { return true; }");
    }
    if (hooks.untranslated)
    {
        line(out, "void latteUntranslated() {}");
        line(out, "bool latteUntranslatedCondition() { latteUntranslated(); return false; }");
    }
    if (hooks.kill)
    {
        line(out, stage == ShaderStage::Pixel ? "void latteKill() { discard; }" : "void latteKill() {}");
    }
    if (hooks.samples.empty() && hooks.compares.empty())
    {
        return;
    }
    line(out, "float2 latteCoordinates(Texture2D t, float4 c, int3 offset, uint4 normalised)");
    line(out, "{");
    line(out, "    uint width;");
    line(out, "    uint height;");
    line(out, "    t.GetDimensions(width, height);");
    line(out, "    float2 size = float2(width, height);");
    line(
        out,
        "    float2 texel = float2(normalised.x != 0u ? c.x * size.x : c.x, normalised.y != 0u ? c.y * size.y : c.y);");
    line(out, "    return (texel + float2(offset.xy)) / size;");
    line(out, "}");
    const bool vertex = stage == ShaderStage::Vertex;
    const std::string_view level = vertex ? "LevelZero" : "";
    if (!hooks.samples.empty())
    {
        out.format("float4 latteSample{}(uint t, uint s, float4 c, int3 offset, uint4 normalised)\n{{\n", level);
        for (const auto& [texture, sampler] : hooks.samples)
        {
            out.format("    if (t == {0}u && s == {1}u) return g_texture{0}.{2}(g_sampler{1}, "
                       "latteCoordinates(g_texture{0}, c, offset, normalised){3});\n",
                       texture, sampler, vertex ? "SampleLevel" : "Sample", vertex ? ", 0.0f" : "");
        }
        line(out, "    return float4(0.0f, 0.0f, 0.0f, 0.0f);");
        line(out, "}");
    }
    if (!hooks.compares.empty())
    {
        out.format("float latteSampleCompare{}(uint t, uint s, float4 c, int3 offset, uint4 normalised)\n{{\n", level);
        for (const auto& [texture, sampler] : hooks.compares)
        {
            out.format("    if (t == {0}u && s == {1}u) return g_texture{0}.{2}(g_samplerCmp{1}, "
                       "latteCoordinates(g_texture{0}, c, offset, normalised), c.w);\n",
                       texture, sampler, vertex ? "SampleCmpLevelZero" : "SampleCmp");
        }
        line(out, "    return 0.0f;");
        line(out, "}");
    }
}

// Whether some conditional takes its condition into EXEC before the `if`.
bool takesExecuteMask(const BlockList& blocks)
{
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const Block& block = *blocks[i];
        if (block.kind == BlockKind::Loop && takesExecuteMask(static_cast<const LoopBlock&>(block).inner))
        {
            return true;
        }
        if (block.kind != BlockKind::Conditional)
        {
            continue;
        }
        const auto& conditional = static_cast<const ConditionalBlock&>(block);
        if (clauseTail(blocks, i).count != 0 || takesExecuteMask(conditional.inner) ||
            takesExecuteMask(conditional.elseInner))
        {
            return true;
        }
    }
    return false;
}

void writeDeclarations(text::TextSink& out, const Shader& shader, ShaderStage stage, const HlslUses& uses)
{
    line(out, "// Registers and constants are 32-bit words, read as each instruction's type;");
    line(out, "// precise, so that no compiler contracts or reorders what they hold.");
    if (const uint32_t registers = registerArraySize(uses); registers != 0)
    {
        out.format("static precise uint4 R[{}];\n", registers);
    }
    if (uses.previousVector || !shader.pvUsedGroups.empty())
    {
        line(out, "static precise uint4 PV;");
        line(out, "static precise uint4 PVo;");
    }
    if (uses.previousScalar || !shader.psUsedGroups.empty())
    {
        line(out, "static precise uint PS;");
        line(out, "static precise uint PSo;");
    }
    if (uses.addressRegister)
    {
        line(out, "static int4 AR;");
    }
    if (uses.loopIndex)
    {
        line(out, "static int AL;");
    }
    if (uses.predicate)
    {
        line(out, "static bool PRED;");
    }
    if (takesExecuteMask(shader.blocks))
    {
        line(out, "static bool EXEC;");
    }
    if (usesDx9Multiply(shader))
    {
        writeDx9Multiply(out);
    }
    writeMathHelpers(out, shader);
    const HookUses hooks = findHookUses(shader);
    const bool resources =
        uses.constantFile || !uses.constantBuffers.empty() || !uses.textures.empty() || !uses.vertexBuffers.empty();
    if (!resources && !hooks.loop && !hooks.untranslated && !hooks.kill)
    {
        return;
    }
    line(out, "// A harness that defines LATTE_HOOKS gives its own resources and hooks:");
    line(out, "// latteLoop, latteUntranslated, latteKill, latteSample, latteSampleCompare,");
    line(out, "// latteFetchVertex.");
    line(out, "#ifndef LATTE_HOOKS");
    if (uses.constantFile)
    {
        writeConstantBuffer(out, "ConstantFile", 0, "C", constantFileEntries);
    }
    // The constant buffers the clauses lock, by their numbers; the constant
    // file lives in a space of its own.
    for (const auto& [buffer, lines] : uses.constantBuffers)
    {
        out.format("cbuffer ConstantBuffer{0} : register(b{0})\n{{\n    uint4 CB{0}[{1}];\n}};\n", buffer, lines);
    }
    for (const uint32_t texture : uses.textures)
    {
        out.format("Texture2D g_texture{0} : register(t{0});\n", texture);
    }
    for (const uint32_t sampler : uses.samplers)
    {
        out.format("SamplerState g_sampler{0} : register(s{0});\n", sampler);
    }
    // A comparison sampler may share its number with a plain one; the two
    // live in spaces of their own.
    for (const uint32_t sampler : uses.comparisonSamplers)
    {
        out.format("SamplerComparisonState g_samplerCmp{0} : register(s{0}, space1);\n", sampler);
    }
    // The default vertex fetch reads elements of 16 bytes, as the compiler's
    // constant-buffer reads are; a harness knows its own strides and formats.
    for (const uint32_t buffer : uses.vertexBuffers)
    {
        out.format("ByteAddressBuffer g_vertexBuffer{0} : register(t{0}, space2);\n", buffer);
    }
    if (!uses.vertexBuffers.empty())
    {
        line(out, "uint4 latteFetchVertex(uint b, uint index, uint offset, uint format)");
        line(out, "{");
        for (const uint32_t buffer : uses.vertexBuffers)
        {
            out.format("    if (b == {0}u) return g_vertexBuffer{0}.Load4(index * 16u + offset);\n", buffer);
        }
        line(out, "    return uint4(0u, 0u, 0u, 0u);");
        line(out, "}");
    }
    writeDefaultHooks(out, stage, hooks);
    line(out, "#endif");
}

// The semantic of an export: the system values where the stage has them,
// else a name of the export's own.
void writeOutput(text::TextSink& out, ShaderStage stage, uint32_t type, uint32_t base)
{
    static constexpr std::string_view fields[] = {"color", "position", "param"};
    static constexpr std::string_view semantics[] = {"COLOR", "POSITION_", "PARAM"};
    constexpr uint32_t renderTargets = 8;
    out.format("    float4 {}{} : ", fields[type], base);
    if (type == uint32_t(ExportType::Position) && base == 0 && stage == ShaderStage::Vertex)
    {
        append(out, "SV_Position");
    }
    else if (type == uint32_t(ExportType::Pixel) && base < renderTargets && stage == ShaderStage::Pixel)
    {
        out.format("SV_Target{}", base);
    }
    else
    {
        out.format("EXPORT_{}{}", semantics[type], base);
    }
    append(out, ";\n");
}

} // namespace

void generateHlslShader(const Shader& shader, ShaderStage stage, text::TextSink& out)
{
    const HlslUses uses = analyseUses(shader);
    writeDeclarations(out, shader, stage, uses);
    line(out, "");
    const bool inputs = uses.inputs.any();
    if (inputs)
    {
        line(out, "// The registers the program reads before it writes them.");
        line(out, "struct Input");
        line(out, "{");
        for (uint32_t gpr = 0; gpr < HlslUses::registerCount; ++gpr)
        {
            if (uses.inputs.test(gpr))
            {
                out.format("    float4 R{0} : TEXCOORD{0};\n", gpr);
            }
        }
        line(out, "};");
        line(out, "");
    }
    const bool outputs = !uses.outputs.empty();
    if (outputs)
    {
        line(out, "struct Output");
        line(out, "{");
        for (const auto& [type, base] : uses.outputs)
        {
            writeOutput(out, stage, type, base);
        }
        line(out, "};");
        line(out, "");
    }
    if (outputs)
    {
        line(out, "static Output result;");
        line(out, "");
    }
    // The body is a function of its own, so that a harness can set the
    // registers it reads first, call it, and read `result`.
    line(out, "void shaderBody()");
    line(out, "{");
    ShaderBodyGenerator(shader, out, stage).emit();
    line(out, "}");
    line(out, "");
    append(out, outputs ? "Output main(" : "void main(");
    append(out, inputs ? "Input input)\n{\n" : ")\n{\n");
    if (outputs)
    {
        line(out, "    result = (Output)0;");
    }
    for (uint32_t gpr = 0; gpr < HlslUses::registerCount; ++gpr)
    {
        if (uses.inputs.test(gpr))
        {
            out.format("    R[{0}] = asuint(input.R{0});\n", gpr);
        }
    }
    line(out, "    shaderBody();");
    if (outputs)
    {
        line(out, "    return result;");
    }
    line(out, "}");
}

std::string generateHlslShader(const Shader& shader, ShaderStage stage)
{
    text::TextSink out;
    generateHlslShader(shader, stage, out);
    return out.text();
}

} // namespace latte::shadir
