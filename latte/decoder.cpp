// The decoder: the CF walk, the ALU group and fetch readers of walk.h, and
// every field read once into the plain view.
#include "latte/decoded.h"
#include "latte/walk.h"

#include <algorithm>

namespace latte
{
namespace
{

// The fields are a template argument so that each read compiles to a shift
// and a mask of constants.
template <const SourceFields& fields>
DecodedSource decodeSource(uint32_t word, bool abs)
{
    // The casts are needed because braces refuse a narrowing conversion from 32 bits. `abs` comes
    // from the caller since its bits lie in word 1 of the OP2 form, outside the layout that
    // SourceFields describes.
    return DecodedSource{static_cast<uint16_t>(fields.sel(word)), static_cast<uint8_t>(fields.chan(word)),
                         fields.rel(word) != 0, fields.neg(word) != 0, abs};
}

// Every field but a few (ALU_INST, ADDR, ARRAY_BASE, a vertex fetch's
// OFFSET) fits in a byte.
uint8_t byteOf(uint32_t value)
{
    return static_cast<uint8_t>(value);
}

// Fills `alu`, a default one in its place in the list.
void decodeAlu(const Slot& slot, DecodedAlu& alu)
{
    const uint32_t w0 = slot.word0;
    const uint32_t w1 = slot.word1;
    // The form comes first: it decides which ALU_INST field and opcode table apply, and which of
    // the later fields exist at all.
    alu.op3 = isOp3(w1);
    alu.id = static_cast<uint16_t>(alu.op3 ? op3::aluInst(w1) : op2::aluInst(w1));
    // Both lookups yield a row or a placeholder, so the pointer is never null and decodeAluClause
    // can read its flags without a check.
    alu.opcode = alu.op3 ? &findOp3Opcode(alu.id) : &findOp2Opcode(alu.id);
    // An OP3 instruction keeps its third source in word 1, so the absolute-value bits are looked
    // at in the OP2 form only; otherwise bits of that source would pass for them.
    alu.srcs[0] = decodeSource<alu0::src0>(w0, !alu.op3 && op2::src0Abs(w1) != 0);
    alu.srcs[1] = decodeSource<alu0::src1>(w0, !alu.op3 && op2::src1Abs(w1) != 0);
    if (alu.op3)
    {
        alu.srcs[2] = decodeSource<op3::src2>(w1, false);
    }
    alu.indexMode = byteOf(alu0::indexMode(w0));
    alu.predSel = byteOf(alu0::predSel(w0));
    alu.last = alu0::last(w0) != 0;
    alu.bankSwizzle = byteOf(alu1::bankSwizzle(w1));
    alu.dstGpr = byteOf(alu1::dstGpr(w1));
    alu.dstRel = alu1::dstRel(w1) != 0;
    alu.dstChan = byteOf(alu1::dstChan(w1));
    alu.clamp = alu1::clamp(w1) != 0;
    // Nothing is reset for OP3, which is why `alu` must arrive freshly constructed: its default
    // `writeMask` of true then says that the instruction writes.
    if (!alu.op3)
    {
        alu.updateExecuteMask = op2::updateExecuteMask(w1) != 0;
        alu.updatePred = op2::updatePred(w1) != 0;
        alu.writeMask = op2::writeMask(w1) != 0;
        alu.omod = byteOf(op2::omod(w1));
    }
}

// The literal words one instruction needs, as instructionLiteralCount counts
// them: its third source is set in the OP3 form only.
uint32_t literalCount(const DecodedAlu& alu)
{
    uint32_t count = 0;
    for (const DecodedSource& source : alu.srcs)
    {
        if (source.sel == static_cast<uint32_t>(Selector::Literal))
        {
            // A literal's channel picks the word, so the highest channel used sets the count, even
            // over unused lower ones: sources reading literal x and z (channels 0 and 2) need 3
            // words, not 2.
            count = std::max(count, uint32_t(source.chan) + 1);
        }
    }
    return count;
}

// Each slot of a group is read once: its fields, then its unit and its
// literals from them.
void decodeAluClause(const Program& words, DecodedCf& cf, uint32_t& number, DecodedProgram& program)
{
    // Taken before the walk appends anything, so that the difference after it is this clause's
    // number of groups.
    cf.first = static_cast<uint32_t>(program.groups.size());
    // The callback runs once for each group and hands its literal count back to the walker.
    // Literals sit behind the group's slots, two to a slot, so a group of 4 slots with 3 literals
    // covers 6 slots.
    walkAluClause(words, AluClause{cf.addr, cf.count},
                  [&](const AluGroup& group)
                  {
                      DecodedAluGroup decoded;
                      // The counter is shared by reference with the fetch clauses, so numbers run
                      // on from one clause to the next in walk order.
                      decoded.number = number++;
                      decoded.slot = group.slot;
                      decoded.first = static_cast<uint32_t>(program.alus.size());
                      decoded.size = group.size;
                      // Unit allocation starts afresh with each group and goes in slot order,
                      // because the units taken by earlier slots affect where a later one lands.
                      AluUnitSet unitsUsed{};
                      for (uint32_t position = 0; position < group.size; ++position)
                      {
                          // The reference holds only until the list grows again, so it is not kept
                          // beyond this pass of the loop.
                          DecodedAlu& alu = program.alus.emplace_back();
                          decodeAlu(readSlot(words, group.slot + position), alu);
                          // Needs decodeAlu to have run: the choice rests on the destination
                          // channel and the opcode's flags.
                          alu.unit = byteOf(allocateAluUnit(unitsUsed, alu.dstChan, alu.opcode->flags));
                          decoded.literalCount = std::max(decoded.literalCount, literalCount(alu));
                      }
                      // Literals wait until every slot is decoded, since any slot can raise the
                      // count. Channel 3 gives the largest count, 4, which just fills the array.
                      for (uint32_t chan = 0; chan < decoded.literalCount; ++chan)
                      {
                          decoded.literals[chan] = literalWord(words, group, chan);
                      }
                      program.groups.push_back(decoded);
                      return decoded.literalCount;
                  });
    cf.contentCount = static_cast<uint32_t>(program.groups.size()) - cf.first;
}

// Called only for a fetch whose words could be read, which is what `inside` records. `number` and
// `slot` are left to decodeFetchClause.
void decodeTexFetch(const FetchWords& fetch, DecodedTexFetch& tex)
{
    const uint32_t w0 = fetch.word0;
    const uint32_t w1 = fetch.word1;
    const uint32_t w2 = fetch.word2;
    tex.inside = true;
    tex.inst = byteOf(tex0::texInst(w0));
    tex.bcFracMode = tex0::bcFracMode(w0) != 0;
    tex.fetchWholeQuad = tex0::fetchWholeQuad(w0) != 0;
    tex.resourceId = byteOf(tex0::resourceId(w0));
    tex.srcGpr = byteOf(tex0::srcGpr(w0));
    tex.srcRel = tex0::srcRel(w0) != 0;
    tex.dstGpr = byteOf(tex1::dstGpr(w1));
    tex.dstRel = tex1::dstRel(w1) != 0;
    // Kept as raw bits without sign extension: a bias field of -1 is stored as 127, and a reader
    // wanting the signed value must extend it from 7 bits.
    tex.lodBias = byteOf(tex1::lodBias(w1));
    tex.samplerId = byteOf(tex2::samplerId(w2));
    for (size_t i = 0; i < 4; ++i)
    {
        tex.dstSel[i] = byteOf(tex1::dstSel[i](w1));
        tex.coordNormalised[i] = tex1::coordType[i](w1) != 0;
        tex.srcSel[i] = byteOf(tex2::srcSel[i](w2));
    }
    for (size_t i = 0; i < 3; ++i)
    {
        // Raw as well, so a 5-bit -1 is stored as 31.
        tex.offset[i] = byteOf(tex2::offset[i](w2));
    }
}

void decodeVertexFetch(const FetchWords& fetch, DecodedVertexFetch& vtx)
{
    const uint32_t w0 = fetch.word0;
    const uint32_t w1 = fetch.word1;
    const uint32_t w2 = fetch.word2;
    vtx.inside = true;
    vtx.inst = byteOf(vtx0::vtxInst(w0));
    vtx.fetchType = byteOf(vtx0::fetchType(w0));
    vtx.fetchWholeQuad = vtx0::fetchWholeQuad(w0) != 0;
    vtx.bufferId = byteOf(vtx0::bufferId(w0));
    vtx.srcGpr = byteOf(vtx0::srcGpr(w0));
    vtx.srcRel = vtx0::srcRel(w0) != 0;
    vtx.srcSelX = byteOf(vtx0::srcSelX(w0));
    vtx.megaFetchCount = byteOf(vtx0::megaFetchCount(w0));
    vtx.dstGpr = byteOf(vtx1::dstGpr(w1));
    vtx.dstRel = vtx1::dstRel(w1) != 0;
    for (size_t i = 0; i < 4; ++i)
    {
        vtx.dstSel[i] = byteOf(vtx1::dstSel[i](w1));
    }
    vtx.useConstFields = vtx1::useConstFields(w1) != 0;
    vtx.dataFormat = byteOf(vtx1::dataFormat(w1));
    vtx.numFormatAll = byteOf(vtx1::numFormatAll(w1));
    vtx.formatCompAll = vtx1::formatCompAll(w1) != 0;
    vtx.srfModeAll = vtx1::srfModeAll(w1) != 0;
    vtx.offset = static_cast<uint16_t>(vtx2::offset(w2));
    vtx.endianSwap = byteOf(vtx2::endianSwap(w2));
    vtx.constBufNoStride = vtx2::constBufNoStride(w2) != 0;
    vtx.megaFetch = vtx2::megaFetch(w2) != 0;
}

// Serves both fetch layouts: `fetches` is the list that `cf.first` will index, and `decode` fills
// one entry of it from the fetch's words.
template <typename Fetch, typename Decode>
void decodeFetchClause(const Program& words, DecodedCf& cf, uint32_t& number, std::vector<Fetch>& fetches,
                       Decode decode)
{
    cf.first = static_cast<uint32_t>(fetches.size());
    // The field holds the length minus 1, so 0 means one fetch; the loop's `<=` follows from the
    // same rule.
    cf.contentCount = uint32_t(cf.count) + 1;
    const FetchClause clause{cf.addr, cf.count};
    for (uint32_t i = 0; i <= clause.count; ++i)
    {
        // The entry is appended before the read, so a fetch outside the program still has its
        // place, number and slot, with `inside` left false. This keeps `contentCount` equal to the
        // entries added.
        Fetch& decoded = fetches.emplace_back();
        FetchWords fetch;
        if (readFetch(words, clause, i, fetch))
        {
            decode(fetch, decoded);
        }
        decoded.number = number++;
        // A fetch takes two slots: in a clause at slot 10, fetch 3 starts at slot 16. The 64-bit
        // sum cannot wrap even when `addr`, a whole word, is near its maximum.
        decoded.slot = clause.addr + 2 * uint64_t(i);
    }
}

void decodePlain(const Program& words, const Slot& slot, DecodedCf& cf, uint32_t& number, DecodedProgram& program)
{
    cf.inst = byteOf(cf1::cfInst(slot.word1));
    cf.addr = cf0::addr(slot.word0);
    cf.popCount = byteOf(cf1::popCount(slot.word1));
    cf.cfConst = byteOf(cf1::cfConst(slot.word1));
    cf.cond = byteOf(cf1::cond(slot.word1));
    cf.count = byteOf(cf1::count(slot.word1));
    cf.wholeQuadMode = cf1::wholeQuadMode(slot.word1) != 0;
    cf.barrier = cf1::barrier(slot.word1) != 0;
    // An instruction number without a row keeps its fields but gets no contents, so `contentCount`
    // stays 0.
    const CfInstInfo* info = findCfInst(cf.inst);
    if (info == nullptr)
    {
        return;
    }
    // The operand kind selects the list, and readers must make the same choice, as `first` alone
    // does not tell which list it indexes.
    if (info->operands == CfOperands::TexClause)
    {
        decodeFetchClause(words, cf, number, program.texFetches, decodeTexFetch);
    }
    else if (info->operands == CfOperands::VertexClause)
    {
        decodeFetchClause(words, cf, number, program.vertexFetches, decodeVertexFetch);
    }
}

void decodeExport(const Slot& slot, DecodedCf& cf)
{
    cf.inst = byteOf(exp1::cfInst(slot.word1));
    cf.arrayBase = static_cast<uint16_t>(exp0::arrayBase(slot.word0));
    cf.exportType = byteOf(exp0::type(slot.word0));
    cf.rwGpr = byteOf(exp0::rwGpr(slot.word0));
    cf.rwRel = exp0::rwRel(slot.word0) != 0;
    cf.indexGpr = byteOf(exp0::indexGpr(slot.word0));
    cf.elemSize = byteOf(exp0::elemSize(slot.word0));
    for (size_t i = 0; i < 4; ++i)
    {
        cf.exportSel[i] = byteOf(exp1::sel[i](slot.word1));
    }
    cf.burstCount = byteOf(exp1::burstCount(slot.word1));
    cf.wholeQuadMode = exp1::wholeQuadMode(slot.word1) != 0;
    cf.barrier = exp1::barrier(slot.word1) != 0;
}

void decodeAluCf(const Slot& slot, DecodedCf& cf)
{
    cf.inst = byteOf(aluCf1::cfInst(slot.word1));
    cf.addr = aluCf0::addr(slot.word0);
    cf.count = byteOf(aluCf1::count(slot.word1));
    cf.kcacheBank = {byteOf(aluCf0::kcacheBank0(slot.word0)), byteOf(aluCf0::kcacheBank1(slot.word0))};
    // The lock fields are split across the words: mode 0 is in word 0 beside both banks, while
    // mode 1 is in word 1 beside both addresses. Index 0 and 1 must stay matched in all three
    // arrays for kcacheLock.
    cf.kcacheMode = {byteOf(aluCf0::kcacheMode0(slot.word0)), byteOf(aluCf1::kcacheMode1(slot.word1))};
    cf.kcacheAddr = {byteOf(aluCf1::kcacheAddr0(slot.word1)), byteOf(aluCf1::kcacheAddr1(slot.word1))};
    cf.altConst = aluCf1::altConst(slot.word1) != 0;
    cf.wholeQuadMode = aluCf1::wholeQuadMode(slot.word1) != 0;
    cf.barrier = aluCf1::barrier(slot.word1) != 0;
}

} // namespace

void decodeProgram(const uint8_t* bytes, size_t size, DecodedProgram& program)
{
    program.cf.clear();
    program.groups.clear();
    program.alus.clear();
    program.texFetches.clear();
    program.vertexFetches.clear();
    // A null pointer is given size 0 whatever the caller passed, so no read goes through it.
    const Program words(bytes, bytes == nullptr ? 0 : size);
    // Starts at 0 for each program and is passed to every clause decoder.
    uint32_t number = 0;
    walkCf(words,
           [&](uint64_t index, const Slot& slot)
           {
               // The clause's contents go to the other lists, so `cf` stays put.
               DecodedCf& cf = program.cf.emplace_back();
               cf.slot = index;
               // The kind decides which layout the two words are read in, so it is settled before
               // any other field of word 1 is trusted.
               cf.kind = cfKind(slot.word1);
               cf.endOfProgram = endsProgram(slot);
               switch (cf.kind)
               {
               case CfKind::ControlFlow:
                   decodePlain(words, slot, cf, number, program);
                   break;
               case CfKind::Export:
                   decodeExport(slot, cf);
                   break;
               case CfKind::AluClause:
                   // Must precede decodeAluClause, which finds the clause through the `addr` and
                   // `count` set here.
                   decodeAluCf(slot, cf);
                   decodeAluClause(words, cf, number, program);
                   break;
               }
           });
}

} // namespace latte
