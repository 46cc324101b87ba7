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
#include <cmath>
#include <iterator>
#include <span>
#include <string>

namespace latte::shadir
{
namespace
{

// The constant file and the constant-cache banks, as many entries as their
// selectors reach.
constexpr uint32_t constantFileEntries = 256;
constexpr uint32_t constantCacheEntries = 32;

bool isChannel(int32_t sel)
{
    return sel >= 0 && sel < 4;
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

    void writeRegisterDestination(const AluInstruction& alu) override
    {
        append(out, "R[");
        appendNumber(out, alu.dstGpr);
        append(out, "].");
        writeChannel(out, alu.dstChan);
        append(out, " = ");
    }

    // Every result is stored as the word its bits make.
    void openResult() override { append(out, "asuint("); }
    void closeResult() override { out.push_back(')'); }

    // An integer comparison's true is all ones in the microcode.
    std::string_view integerTrueFalse() const override { return ") ? -1 : 0"; }

    void writeSample(const TexInstruction& tex, std::string_view method, bool compare) override;
    void writeExport(const ExportInstruction& exp) override;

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

    void writeUnimplemented(const char* name, std::string_view form, int32_t id) override
    {
        if (!inCondition)
        {
            HlslGenerator::writeUnimplemented(name, form, id);
            return;
        }
        // A condition that cannot be translated must still be an expression.
        append(out, "false /* Unimplemented ");
        append(out, name != nullptr ? name : "");
        append(out, " */");
    }

private:
    ShaderStage stage_;
};

void ShaderBodyGenerator::writeSource(const AluSource& source)
{
    if (source.abs)
    {
        append(out, "abs(");
    }
    if (source.neg)
    {
        out.push_back('-');
    }
    const bool constant = source.kind == AluSourceKind::FloatConstant || source.kind == AluSourceKind::IntConstant;
    const std::string_view opener = constant ? std::string_view() : typedReadOpener(source.valueType);
    append(out, opener);
    switch (source.kind)
    {
    case AluSourceKind::Gpr:
        writeTypedIndexed(out, "R", source);
        break;
    case AluSourceKind::KcacheBank0:
        writeTypedIndexed(out, "KcackeBank0", source);
        break;
    case AluSourceKind::KcacheBank1:
        writeTypedIndexed(out, "KcackeBank1", source);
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
    if (!opener.empty())
    {
        out.push_back(')');
    }
    if (source.abs)
    {
        out.push_back(')');
    }
}

// A destination select names the component of the fetched value that each
// register channel takes, or a constant, or leaves the channel as it is; the
// constants are stored by statements of their own on the same line. A vertex
// program has no derivatives, so it samples at level 0.
void ShaderBodyGenerator::writeSample(const TexInstruction& tex, std::string_view, bool compare)
{
    const bool vertex = stage_ == ShaderStage::Vertex;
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
        append(out, "asuint(g_texture");
        appendNumber(out, tex.resourceId);
        if (compare)
        {
            append(out, vertex ? ".SampleCmpLevelZero(g_samplerCmp" : ".SampleCmp(g_samplerCmp");
        }
        else
        {
            append(out, vertex ? ".SampleLevel(g_sampler" : ".Sample(g_sampler");
        }
        appendNumber(out, tex.samplerId);
        append(out, ", ");
        writeTypedVector(out, tex.srcGpr, tex.srcSel, 2);
        if (compare)
        {
            append(out, ", asfloat(R[");
            appendNumber(out, tex.srcGpr);
            append(out, "].w)");
        }
        append(out, !compare && vertex ? ", 0)." : ").");
        if (compare)
        {
            // The comparison gives one value, which every channel takes.
            append(out, "xxxx.");
        }
        append(out, components);
        out.push_back(')');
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
    if (first)
    {
        append(out, "// ");
        append(out, tex.name != nullptr ? tex.name : "");
        append(out, " writes no channel");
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

uint32_t registerArraySize(const HlslUses& uses)
{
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
    out.format("cbuffer {} : register(b{})\n{{\n    uint4 {}[{}];\n}};\n", buffer, slot, array, entries);
}

void writeDeclarations(text::TextSink& out, const Shader& shader, const HlslUses& uses)
{
    line(out, "// Registers and constants are 32-bit words, read as each instruction's type.");
    if (const uint32_t registers = registerArraySize(uses); registers != 0)
    {
        out.format("static uint4 R[{}];\n", registers);
    }
    if (uses.previousVector || !shader.pvUsedGroups.empty())
    {
        line(out, "static uint4 PV;");
        line(out, "static uint4 PVo;");
    }
    if (uses.previousScalar || !shader.psUsedGroups.empty())
    {
        line(out, "static uint PS;");
        line(out, "static uint PSo;");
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
    if (uses.constantFile)
    {
        writeConstantBuffer(out, "ConstantFile", 0, "C", constantFileEntries);
    }
    if (uses.constantCache[0])
    {
        writeConstantBuffer(out, "ConstantCache0", 1, "KcackeBank0", constantCacheEntries);
    }
    if (uses.constantCache[1])
    {
        writeConstantBuffer(out, "ConstantCache1", 2, "KcackeBank1", constantCacheEntries);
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
    writeDeclarations(out, shader, uses);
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
    append(out, outputs ? "Output main(" : "void main(");
    append(out, inputs ? "Input input)\n{\n" : ")\n{\n");
    if (outputs)
    {
        line(out, "    Output result = (Output)0;");
    }
    for (uint32_t gpr = 0; gpr < HlslUses::registerCount; ++gpr)
    {
        if (uses.inputs.test(gpr))
        {
            out.format("    R[{0}] = asuint(input.R{0});\n", gpr);
        }
    }
    ShaderBodyGenerator(shader, out, stage).emit();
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
