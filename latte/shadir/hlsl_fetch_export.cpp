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
    // Any of these stops the select walk in writeRegisterSelect, so a channel that follows one is
    // not written.
    return sel == int32_t(ComponentSelect::Constant0) || sel == int32_t(ComponentSelect::Constant1) ||
           sel == int32_t(ComponentSelect::Masked);
}

} // namespace

// Builds an assignment such as R3.xyz = g_texture2.Sample(g_sampler1, R0.xy).xyz, without the
// semicolon, which emitInstructions appends after each translation.
void HlslGenerator::writeSample(const TexInstruction& tex, std::string_view method, bool compare)
{
    // The number of channels written on the left is kept so that the result's swizzle at the end
    // has the same width.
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
        // The reference is the fourth selected component.
        append(out, ", ");
        // Read straight from the selects, since the coordinate text may have stopped before the
        // fourth. Channels 0 to 3 name a component of the source register, Constant1 gives one,
        // and everything else, Masked included, gives zero.
        const int32_t reference = tex.srcSel[3];
        if (reference >= 0 && reference < 4)
        {
            out.push_back('R');
            appendNumber(out, tex.srcGpr);
            out.push_back('.');
            writeChannel(out, reference);
        }
        else
        {
            append(out, reference == int32_t(ComponentSelect::Constant1) ? "1.000000f" : "0.000000f");
        }
    }
    // The offset is the last argument, after any reference, and is left out when all three parts
    // are zero.
    if (tex.offset[0] != 0 || tex.offset[1] != 0 || tex.offset[2] != 0)
    {
        out.format(", int3({}, {}, {})", tex.offset[0], tex.offset[1], tex.offset[2]);
    }
    out.push_back(')');
    writeSwizzleCount(out, count);
}

// R1.xyzw = latteFetchVertex(0, R0.x, 0, FMT_32_32_32_32_FLOAT).xyzw: the
// buffer, the index, the byte offset and the data format.
void HlslGenerator::writeVertexFetch(const TexInstruction& tex)
{
    const int count = writeRegisterSelect(out, tex.dstGpr, tex.dstSel);
    out.format(" = latteFetchVertex({}, R{}.", tex.resourceId, tex.srcGpr);
    writeChannel(out, tex.srcSel[0]);
    const char* format = findName(vtxDataFormatNames, tex.dataFormat);
    out.format(", {}, {})", tex.fetchOffset, format != nullptr ? format : "__UNK_FMT__");
    writeSwizzleCount(out, count);
}

void HlslGenerator::writeExport(const ExportInstruction& exp)
{
    static constexpr std::string_view targets[] = {"result.color", "result.position", "result.param"};
    // As an unsigned value, the type needs just one comparison to keep the index inside the names.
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

// Returns how many channels were written. For register 5, selects 0, 1, Masked, 3 write R5.xy and
// return 2. A masked first select writes the bare register and returns 0, for which
// writeSwizzleCount adds nothing.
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
        // The length includes the dot: a count of 3 takes four characters, .xyz. The cap keeps the
        // view inside the literal.
        append(out, std::string_view(".xyzw", size_t(1 + std::min(count, 4))));
    }
}

using TexRow = TranslatorRow<TexInstruction, TexInst>;
using ExportRow = TranslatorRow<ExportInstruction, ExportInst>;

// An instruction whose id has no row here is written by dispatch as an unimplemented comment.
constinit const TranslatorTable<TexInstruction, TexInst, texLimit> texTranslators = {
    TexRow{TexInst::VtxFetch, [](HlslGenerator& g, const TexInstruction& i) { g.writeVertexFetch(i); }},
    TexRow{TexInst::Sample, [](HlslGenerator& g, const TexInstruction& i) { g.writeSample(i, ".Sample", false); }},
    TexRow{TexInst::SampleC, [](HlslGenerator& g, const TexInstruction& i) { g.writeSample(i, ".SampleCmp", true); }},
};

// Both ids give the same text, so the output does not show which export was the done form.
constinit const TranslatorTable<ExportInstruction, ExportInst, exportLimit> exportTranslators = {
    ExportRow{ExportInst::Exp, [](HlslGenerator& g, const ExportInstruction& i) { g.writeExport(i); }},
    ExportRow{ExportInst::ExpDone, [](HlslGenerator& g, const ExportInstruction& i) { g.writeExport(i); }},
};

} // namespace latte::shadir
