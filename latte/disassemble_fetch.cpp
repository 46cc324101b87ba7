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
void writeFetchRegister(DisassemblyState& state, uint32_t relative, uint32_t gpr)
{
    if (relative != 0)
    {
        state.write("__UNK_REL(1)__");
    }
    state.writeGpr(gpr);
    state.write('.');
}

void writeFetch(DisassemblyState& state, const FetchWords& fetch)
{
    const uint32_t w0 = fetch.word0;
    const uint32_t w1 = fetch.word1;
    const uint32_t w2 = fetch.word2;
    state.write(state.indent);
    state.writeLineNumber(state.groupCounter);
    state.write(' ');
    state.write(findName(texNames, tex0::texInst(w0)));
    state.write(' ');

    writeFetchRegister(state, tex1::dstRel(w1), tex1::dstGpr(w1));
    for (const Field& sel : tex1::dstSel)
    {
        state.writeSelector(sel(w1));
    }
    state.write(", ");

    writeFetchRegister(state, tex0::srcRel(w0), tex0::srcGpr(w0));
    for (const Field& sel : tex2::srcSel)
    {
        state.writeSelector(sel(w2));
    }

    state.write(", t");
    state.writeNumber(tex0::resourceId(w0));
    state.write(", s");
    state.writeNumber(tex2::samplerId(w2));

    // Offsets and the bias are shown as their raw field bits.
    const uint32_t offsetX = tex2::offsetX(w2);
    const uint32_t offsetY = tex2::offsetY(w2);
    const uint32_t offsetZ = tex2::offsetZ(w2);
    if (offsetX != 0 || offsetY != 0 || offsetZ != 0)
    {
        state.write(" OFFSET(");
        state.writeNumber(offsetX);
        state.write(", ");
        state.writeNumber(offsetY);
        state.write(", ");
        state.writeNumber(offsetZ);
        state.write(')');
    }
    if (tex1::lodBias(w1) != 0)
    {
        state.write(" LOD_BIAS(");
        state.writeNumber(tex1::lodBias(w1));
        state.write(')');
    }
    constexpr std::string_view unnormalised[4] = {" CTX_UNORM", " CTY_UNORM", " CTZ_UNORM", " CTW_UNORM"};
    for (size_t i = 0; i < 4; ++i)
    {
        if (tex1::coordType[i](w1) == 0)
        {
            state.write(unnormalised[i]);
        }
    }
    if (tex0::bcFracMode(w0) != 0)
    {
        state.write(" BFM");
    }
    if (tex0::fetchWholeQuad(w0) != 0)
    {
        state.write(" FWQ");
    }
    state.write('\n');
}

void writeVertexFetch(DisassemblyState& state, const FetchWords& fetch)
{
    const uint32_t w0 = fetch.word0;
    const uint32_t w1 = fetch.word1;
    state.write(state.indent);
    state.writeLineNumber(state.groupCounter);
    state.write(' ');
    state.write(findName(texNames, vtx0::vtxInst(w0)));
    state.write(' ');

    writeFetchRegister(state, vtx1::dstRel(w1), vtx1::dstGpr(w1));
    for (const Field& sel : vtx1::dstSel)
    {
        state.writeSelector(sel(w1));
    }
    state.write(", ");

    writeFetchRegister(state, vtx0::srcRel(w0), vtx0::srcGpr(w0));
    state.writeSelector(vtx0::srcSelX(w0));

    state.write(", b");
    state.writeNumber(vtx0::bufferId(w0));
    // With USE_CONST_FIELDS the buffer's resource gives the format, and
    // DATA_FORMAT is not used.
    if (vtx1::useConstFields(w1) != 0)
    {
        state.write(" USE_CONST_FIELDS");
    }
    else if (const char* format = findName(vtxDataFormatNames, vtx1::dataFormat(w1)); format != nullptr)
    {
        state.write(' ');
        state.write(format);
    }
    else
    {
        state.write(" __UNK_FMT(");
        state.writeNumber(vtx1::dataFormat(w1));
        state.write(")__");
    }
    state.write(" OFFSET(");
    state.writeNumber(vtx2::offset(fetch.word2));
    state.write(")\n");
}

// The CF line's rest: the clause's name, first slot and length.
FetchClause writeClauseHeader(DisassemblyState& state, const Slot& cf)
{
    const FetchClause clause = fetchClause(cf);
    state.write(findName(cfNames, cf1::cfInst(cf.word1)));
    state.write(": ADDR(");
    state.writeNumber(clause.addr);
    state.write(") CNT(");
    state.writeNumber(clause.count + 1);
    state.write(")\n");
    return clause;
}

} // namespace

void disassembleFetchClause(DisassemblyState& state, const Slot& cf)
{
    const FetchClause clause = writeClauseHeader(state, cf);
    state.growIndent();
    for (uint32_t i = 0; i <= clause.count; ++i)
    {
        FetchWords fetch;
        if (readFetch(state.program, clause, i, fetch) && tex0::texInst(fetch.word0) >= firstTextureFetch)
        {
            writeFetch(state, fetch);
        }
        ++state.groupCounter;
    }
    state.shrinkIndent();
}

void disassembleVertexFetchClause(DisassemblyState& state, const Slot& cf)
{
    const FetchClause clause = writeClauseHeader(state, cf);
    state.growIndent();
    for (uint32_t i = 0; i <= clause.count; ++i)
    {
        FetchWords fetch;
        if (readFetch(state.program, clause, i, fetch))
        {
            writeVertexFetch(state, fetch);
        }
        ++state.groupCounter;
    }
    state.shrinkIndent();
}

} // namespace latte
