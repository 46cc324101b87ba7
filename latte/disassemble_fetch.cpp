// Fetch clause printers: the clause header, then one line per fetch. In a TEX
// clause vertex and memory fetches print nothing but still take their number;
// a VTX or VTX_TC clause lists every one as a vertex fetch.
#include "latte/disassembly_state.h"
#include "latte/opcodes.h"

namespace latte
{
namespace
{

// A fetch's register operand up to its swizzle: the relative-addressing
// marker, which the listing has no text for, then the GPR.
void writeFetchRegister(DisassemblyState& state, bool relative, uint32_t gpr)
{
    if (relative)
    {
        state.write("__UNK_REL(1)__");
    }
    state.writeGpr(gpr);
    state.write('.');
}

void writeFetch(DisassemblyState& state, const DecodedTexFetch& fetch)
{
    state.writeSlotWords(fetch.slot);
    state.write(state.indent);
    state.writeLineNumber(fetch.number);
    state.write(' ');
    state.write(findName(texNames, fetch.inst));
    state.write(' ');

    writeFetchRegister(state, fetch.dstRel, fetch.dstGpr);
    for (const uint32_t sel : fetch.dstSel)
    {
        state.writeSelector(sel);
    }
    state.write(", ");

    writeFetchRegister(state, fetch.srcRel, fetch.srcGpr);
    for (const uint32_t sel : fetch.srcSel)
    {
        state.writeSelector(sel);
    }

    state.write(", t");
    state.writeNumber(fetch.resourceId);
    state.write(", s");
    state.writeNumber(fetch.samplerId);

    // Offsets and the bias are shown as their raw field bits.
    if (fetch.offset[0] != 0 || fetch.offset[1] != 0 || fetch.offset[2] != 0)
    {
        state.write(" OFFSET(");
        state.writeNumber(fetch.offset[0]);
        state.write(", ");
        state.writeNumber(fetch.offset[1]);
        state.write(", ");
        state.writeNumber(fetch.offset[2]);
        state.write(')');
    }
    if (fetch.lodBias != 0)
    {
        state.write(" LOD_BIAS(");
        state.writeNumber(fetch.lodBias);
        state.write(')');
    }
    constexpr std::string_view unnormalised[4] = {" CTX_UNORM", " CTY_UNORM", " CTZ_UNORM", " CTW_UNORM"};
    for (size_t i = 0; i < 4; ++i)
    {
        if (!fetch.coordNormalised[i])
        {
            state.write(unnormalised[i]);
        }
    }
    if (fetch.bcFracMode)
    {
        state.write(" BFM");
    }
    if (fetch.fetchWholeQuad)
    {
        state.write(" FWQ");
    }
    state.write('\n');
}

void writeVertexFetch(DisassemblyState& state, const DecodedVertexFetch& fetch)
{
    state.writeSlotWords(fetch.slot);
    state.write(state.indent);
    state.writeLineNumber(fetch.number);
    state.write(' ');
    state.write(findName(texNames, fetch.inst));
    state.write(' ');

    writeFetchRegister(state, fetch.dstRel, fetch.dstGpr);
    for (const uint32_t sel : fetch.dstSel)
    {
        state.writeSelector(sel);
    }
    state.write(", ");

    writeFetchRegister(state, fetch.srcRel, fetch.srcGpr);
    state.writeSelector(fetch.srcSelX);

    state.write(", b");
    state.writeNumber(fetch.bufferId);
    // With USE_CONST_FIELDS the buffer's resource gives the format, and
    // DATA_FORMAT is not used.
    if (fetch.useConstFields)
    {
        state.write(" USE_CONST_FIELDS");
    }
    else if (const char* format = findName(vtxDataFormatNames, fetch.dataFormat); format != nullptr)
    {
        state.write(' ');
        state.write(format);
    }
    else
    {
        state.write(" __UNK_FMT(");
        state.writeNumber(fetch.dataFormat);
        state.write(")__");
    }
    state.write(" OFFSET(");
    state.writeNumber(fetch.offset);
    state.write(")\n");
}

// The CF line's rest: the clause's name, first slot and length.
void writeClauseHeader(DisassemblyState& state, const DecodedCf& cf)
{
    state.write(findName(cfNames, cf.inst));
    state.write(": ADDR(");
    state.writeNumber(cf.addr);
    state.write(") CNT(");
    state.writeNumber(cf.count + 1);
    state.write(")\n");
}

} // namespace

void disassembleFetchClause(DisassemblyState& state, const DecodedCf& cf)
{
    writeClauseHeader(state, cf);
    state.growIndent();
    for (uint32_t i = cf.first; i < cf.first + cf.contentCount; ++i)
    {
        const DecodedTexFetch& fetch = state.program.texFetches[i];
        if (fetch.inside && fetch.inst >= firstTextureFetch)
        {
            writeFetch(state, fetch);
        }
        else
        {
            // Its words are shown even where it lists nothing.
            state.writeSlotLine(fetch.slot);
        }
        state.writeSlotLine(fetch.slot + 1);
    }
    state.shrinkIndent();
}

void disassembleVertexFetchClause(DisassemblyState& state, const DecodedCf& cf)
{
    writeClauseHeader(state, cf);
    state.growIndent();
    for (uint32_t i = cf.first; i < cf.first + cf.contentCount; ++i)
    {
        const DecodedVertexFetch& fetch = state.program.vertexFetches[i];
        if (fetch.inside)
        {
            writeVertexFetch(state, fetch);
        }
        else
        {
            state.writeSlotLine(fetch.slot);
        }
        state.writeSlotLine(fetch.slot + 1);
    }
    state.shrinkIndent();
}

} // namespace latte
