// Texture sample and export translations, and the register-select writers
// they share.
#include "latte/shadir/hlsl_translators.h"

#include <algorithm>
#include <iterator>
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

} // namespace

void HlslGenerator::writeSample(const TexInstruction& tex, std::string_view method, bool compare)
{
    const int count = writeRegisterSelect(out, tex.dstGpr, tex.dstSel);
    append(out, " = g_texture");
    appendNumber(out, tex.resourceId);
    append(out, method);
    append(out, "(g_sampler");
    appendNumber(out, tex.samplerId);
    append(out, ", ");
    writeRegisterSelect(out, tex.srcGpr, tex.srcSel);
    if (compare)
    {
        // The comparison value is always the coordinate register's w.
        append(out, ", R");
        appendNumber(out, tex.srcGpr);
        append(out, ".w");
    }
    out.push_back(')');
    writeSwizzleCount(out, count);
}

void HlslGenerator::writeExport(const ExportInstruction& exp)
{
    static constexpr std::string_view targets[] = {"result.color", "result.position", "result.param"};
    const auto type = static_cast<uint32_t>(exp.exportType);
    if (type < std::size(targets))
    {
        append(out, targets[type]);
        // Position exports below the first position slot wrap around, as the
        // unsigned field arithmetic does.
        appendNumber(out, static_cast<uint32_t>(exp.arrayBase));
    }
    append(out, " = ");
    writeRegisterSelect(out, exp.rwGpr, exp.srcSel);
}

int writeRegisterSelect(text::TextSink& out, uint32_t gpr, const std::array<int32_t, 4>& sel)
{
    out.push_back('R');
    appendNumber(out, gpr);
    if (sel[0] != int32_t(ComponentSelect::Masked))
    {
        out.push_back('.');
    }
    for (int i = 0; i < 4; ++i)
    {
        if (endsSwizzle(sel[size_t(i)]))
        {
            return i;
        }
        writeChannel(out, sel[size_t(i)]);
    }
    return 4;
}

void writeSwizzleCount(text::TextSink& out, int count)
{
    if (count > 0)
    {
        append(out, std::string_view(".xyzw", size_t(1 + std::min(count, 4))));
    }
}

using TexRow = TranslatorRow<TexInstruction, TexInst>;
using ExportRow = TranslatorRow<ExportInstruction, ExportInst>;

constinit const TranslatorTable<TexInstruction, TexInst, texLimit> texTranslators = {
    TexRow{TexInst::Sample, [](HlslGenerator& g, const TexInstruction& i) { g.writeSample(i, ".Sample", false); }},
    TexRow{TexInst::SampleC, [](HlslGenerator& g, const TexInstruction& i) { g.writeSample(i, ".SampleCmp", true); }},
};

constinit const TranslatorTable<ExportInstruction, ExportInst, exportLimit> exportTranslators = {
    ExportRow{ExportInst::Exp, [](HlslGenerator& g, const ExportInstruction& i) { g.writeExport(i); }},
    ExportRow{ExportInst::ExpDone, [](HlslGenerator& g, const ExportInstruction& i) { g.writeExport(i); }},
};

} // namespace latte::shadir
