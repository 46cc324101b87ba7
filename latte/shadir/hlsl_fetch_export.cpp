// Texture sample and export translations, and the register-select writers
// they share.
#include "latte/shadir/hlsl_translators.h"

#include <algorithm>
#include <iterator>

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

void sample(HlslGenerator& g, const TexInstruction& tex, std::string_view method, bool compare)
{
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
