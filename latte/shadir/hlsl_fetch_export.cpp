// Texture sample and export translations, and the register-select writers
// they share.
#include "latte/shadir/hlsl_translators.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>

namespace latte::shadir
{
namespace
{

// Selects that end a register's swizzle: the constants and the mask.
bool endsSwizzle(int32_t sel)
{
    return sel == int32_t(ComponentSelect::Constant0) || sel == int32_t(ComponentSelect::Constant1) ||
           sel == int32_t(ComponentSelect::Masked);
}

bool isChannel(int32_t sel)
{
    return sel >= 0 && sel < 4;
}

// The first `count` selects of a register as a float vector: a swizzle of
// the register when every one names a channel, else one value per select,
// the constants as themselves and anything else as 0.
void writeTypedVector(HlslGenerator& g, uint32_t gpr, const std::array<int32_t, 4>& sel, int count)
{
    const auto selects = std::span(sel).first(size_t(count));
    if (std::all_of(selects.begin(), selects.end(), isChannel))
    {
        append(g.out, "asfloat(R[");
        appendNumber(g.out, gpr);
        append(g.out, "].");
        for (const int32_t s : selects)
        {
            writeChannel(g, s);
            g.uses->read(gpr, s);
        }
        g.out.push_back(')');
        return;
    }
    append(g.out, "float");
    appendNumber(g.out, count);
    g.out.push_back('(');
    for (int i = 0; i < count; ++i)
    {
        append(g.out, i == 0 ? "" : ", ");
        if (isChannel(sel[i]))
        {
            append(g.out, "asfloat(R[");
            appendNumber(g.out, gpr);
            append(g.out, "].");
            writeChannel(g, sel[i]);
            g.out.push_back(')');
            g.uses->read(gpr, sel[i]);
        }
        else
        {
            append(g.out, sel[i] == int32_t(ComponentSelect::Constant1) ? "1.0f" : "0.0f");
        }
    }
    g.out.push_back(')');
}

// A destination select names the component of the fetched value that each
// register channel takes, or a constant, or leaves the channel as it is; the
// constants are stored by statements of their own on the same line. A vertex
// program has no derivatives, so it samples at level 0.
void typedSample(HlslGenerator& g, const TexInstruction& tex, bool compare)
{
    HlslUses& uses = *g.uses;
    uses.textures.insert(tex.resourceId);
    (compare ? uses.comparisonSamplers : uses.samplers).insert(tex.samplerId);
    const bool vertex = g.stage == ShaderStage::Vertex;
    bool first = true;
    const auto writeDest = [&](std::string_view channels)
    {
        append(g.out, first ? "R[" : "; R[");
        first = false;
        appendNumber(g.out, tex.dstGpr);
        append(g.out, "].");
        append(g.out, channels);
        append(g.out, " = ");
    };
    std::string channels;
    std::string components;
    for (int i = 0; i < 4; ++i)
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
        append(g.out, "asuint(g_texture");
        appendNumber(g.out, tex.resourceId);
        if (compare)
        {
            append(g.out, vertex ? ".SampleCmpLevelZero(g_samplerCmp" : ".SampleCmp(g_samplerCmp");
        }
        else
        {
            append(g.out, vertex ? ".SampleLevel(g_sampler" : ".Sample(g_sampler");
        }
        appendNumber(g.out, tex.samplerId);
        append(g.out, ", ");
        writeTypedVector(g, tex.srcGpr, tex.srcSel, 2);
        if (compare)
        {
            append(g.out, ", asfloat(R[");
            appendNumber(g.out, tex.srcGpr);
            append(g.out, "].w)");
            uses.read(tex.srcGpr, 3);
        }
        append(g.out, !compare && vertex ? ", 0)." : ").");
        if (compare)
        {
            // The comparison gives one value, which every channel takes.
            append(g.out, "xxxx.");
        }
        append(g.out, components);
        g.out.push_back(')');
    }
    for (int i = 0; i < 4; ++i)
    {
        const int32_t sel = tex.dstSel[i];
        if (sel == int32_t(ComponentSelect::Constant0) || sel == int32_t(ComponentSelect::Constant1))
        {
            writeDest(std::string_view("xyzw").substr(size_t(i), 1));
            append(g.out, sel == int32_t(ComponentSelect::Constant1) ? "0x3F800000u" : "0u");
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        if (isChannel(tex.dstSel[i]) || tex.dstSel[i] == int32_t(ComponentSelect::Constant0) ||
            tex.dstSel[i] == int32_t(ComponentSelect::Constant1))
        {
            uses.write(tex.dstGpr, i);
        }
    }
    if (first)
    {
        append(g.out, "// ");
        append(g.out, tex.name != nullptr ? tex.name : "");
        append(g.out, " writes no channel");
    }
}

void sample(HlslGenerator& g, const TexInstruction& tex, std::string_view method, bool compare)
{
    if (g.compilable())
    {
        typedSample(g, tex, compare);
        return;
    }
    const int count = writeRegisterSelect(g, tex.dstGpr, tex.dstSel);
    append(g.out, " = g_texture");
    appendNumber(g.out, tex.resourceId);
    append(g.out, method);
    append(g.out, "(g_sampler");
    appendNumber(g.out, tex.samplerId);
    append(g.out, ", ");
    writeRegisterSelect(g, tex.srcGpr, tex.srcSel);
    if (compare)
    {
        // The comparison value is always the coordinate register's w.
        append(g.out, ", R");
        appendNumber(g.out, tex.srcGpr);
        append(g.out, ".w");
    }
    g.out.push_back(')');
    writeSwizzleCount(g, count);
}

void exportValue(HlslGenerator& g, const ExportInstruction& exp)
{
    static constexpr std::string_view targets[] = {"result.color", "result.position", "result.param"};
    const auto type = static_cast<uint32_t>(exp.exportType);
    if (g.compilable())
    {
        if (type >= std::size(targets))
        {
            // No output of the shader stands for this type.
            append(g.out, "// ");
            append(g.out, exp.name != nullptr ? exp.name : "");
            append(g.out, " of type ");
            appendNumber(g.out, type);
            return;
        }
        g.uses->outputs.emplace(type, static_cast<uint32_t>(exp.arrayBase));
        append(g.out, targets[type]);
        appendNumber(g.out, static_cast<uint32_t>(exp.arrayBase));
        append(g.out, " = ");
        writeTypedVector(g, exp.rwGpr, exp.srcSel, 4);
        return;
    }
    if (type < std::size(targets))
    {
        append(g.out, targets[type]);
        // Position exports below the first position slot wrap around, as the
        // unsigned field arithmetic does.
        appendNumber(g.out, static_cast<uint32_t>(exp.arrayBase));
    }
    append(g.out, " = ");
    writeRegisterSelect(g, exp.rwGpr, exp.srcSel);
}

} // namespace

int writeRegisterSelect(HlslGenerator& generator, uint32_t gpr, const std::array<int32_t, 4>& sel)
{
    generator.out.push_back('R');
    appendNumber(generator.out, gpr);
    if (sel[0] != int32_t(ComponentSelect::Masked))
    {
        generator.out.push_back('.');
    }
    for (int i = 0; i < 4; ++i)
    {
        if (endsSwizzle(sel[i]))
        {
            return i;
        }
        writeChannel(generator, sel[i]);
    }
    return 4;
}

void writeSwizzleCount(HlslGenerator& generator, int count)
{
    if (count > 0)
    {
        append(generator.out, std::string_view(".xyzw", size_t(1 + std::min(count, 4))));
    }
}

const TranslatorTable<TexInstruction>& texTranslators()
{
    using H = HlslGenerator;
    using I = TexInstruction;
    static const TranslatorTable<TexInstruction> table =
        translatorsByName<TexInstruction>(texNames,
                                          {
                                              {"SAMPLE", [](H& g, const I& i) { sample(g, i, ".Sample", false); }},
                                              {"SAMPLE_C", [](H& g, const I& i) { sample(g, i, ".SampleCmp", true); }},
                                          });
    return table;
}

const TranslatorTable<ExportInstruction>& exportTranslators()
{
    static const TranslatorTable<ExportInstruction> table =
        translatorsByName<ExportInstruction>(exportNames, {{"EXP", exportValue}, {"EXP_DONE", exportValue}});
    return table;
}

} // namespace latte::shadir
