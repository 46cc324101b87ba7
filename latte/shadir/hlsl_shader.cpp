// The `shader` section: the body of the transcription written with its
// compilable switches, and around it the declarations of what that body used
// and the entry point that feeds it its inputs and returns its exports.
#include "latte/shadir/hlsl_generator.h"
#include "latte/shadir/hlsl_translators.h"

#include <iterator>

namespace latte::shadir
{
namespace
{

// The constant file and the constant-cache banks, as many entries as their
// selectors reach.
constexpr uint32_t constantFileEntries = 256;
constexpr uint32_t constantCacheEntries = 32;

void line(TextSink& out, std::string_view text)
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

// Doubled braces are escapes for the formatter and come out single: slot 0 with array C and 256
// entries gives `register(b0)` and `uint4 C[256];`.
void writeConstantBuffer(TextSink& out, std::string_view buffer, uint32_t slot, std::string_view array,
                         uint32_t entries)
{
    out.format("cbuffer {} : register(b{})\n{{\n    uint4 {}[{}];\n}};\n", buffer, slot, array, entries);
}

// Reads `uses` as its final state, so the body must have been emitted before this is called.
void writeDeclarations(TextSink& out, const Shader& shader, const HlslUses& uses)
{
    line(out, "// Registers and constants are 32-bit words, read as each instruction's type.");
    if (const uint32_t registers = registerArraySize(uses); registers != 0)
    {
        out.format("static uint4 R[{}];\n", registers);
    }
    // The group sets count as well as the recorded uses, because pvPrefix and psPrefix pick the
    // names a group writes from what the next group reads. The staging copy is declared along with
    // the value.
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
    // Each bank keeps its own slot, b1 or b2, even when the other buffers are left out, so
    // bindings don't shift from shader to shader.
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
void writeOutput(TextSink& out, ShaderStage stage, uint32_t type, uint32_t base)
{
    // Both arrays are indexed by the export type's number, so their order must follow ExportType
    // and a type above 2 would read past the end.
    static constexpr std::string_view fields[] = {"color", "position", "param"};
    static constexpr std::string_view semantics[] = {"COLOR", "POSITION_", "PARAM"};
    constexpr uint32_t renderTargets = 8;
    out.format("    float4 {}{} : ", fields[type], base);
    // In a vertex shader position 0 becomes SV_Position, while position 1 falls through to
    // EXPORT_POSITION_1. A pixel shader's color 8 is past the last target and becomes
    // EXPORT_COLOR8.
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

// The body goes to a sink of its own first, because the declarations and the input and output
// structs precede it in the text but depend on what emitting it records in `uses`.
void generateHlslShader(const Shader& shader, ShaderStage stage, TextSink& out)
{
    TextSink body;
    HlslUses uses;
    // The indent starts at four spaces because the statements land inside main.
    HlslGenerator generator{body, "    ", -1, &shader};
    // This has to be set before emitBody, since a null `uses` makes compilable() false.
    generator.uses = &uses;
    generator.stage = stage;
    emitBody(generator);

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
        // The set is ordered by type and then base, so each export gets one field and the field
        // order doesn't depend on the order of the export instructions.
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
        // Zeroing the whole struct gives a value to components the body leaves unwritten, for
        // example when an export sits in a branch that isn't taken.
        line(out, "    Output result = (Output)0;");
    }
    // These copies must come before the body, which reads R and not `input`. asuint keeps the bits
    // as they are, so an input of 1.0 is stored as 0x3F800000.
    for (uint32_t gpr = 0; gpr < HlslUses::registerCount; ++gpr)
    {
        if (uses.inputs.test(gpr))
        {
            out.format("    R[{0}] = asuint(input.R{0});\n", gpr);
        }
    }
    append(out, body.text());
    if (outputs)
    {
        line(out, "    return result;");
    }
    line(out, "}");
}

std::string generateHlslShader(const Shader& shader, ShaderStage stage)
{
    TextSink out;
    generateHlslShader(shader, stage, out);
    return out.text();
}

} // namespace latte::shadir
