// The encoder: every field placed by the descriptor that reads it.
#include "latte/encode.h"

namespace latte::encode
{
namespace
{

// Spells out the 0 or 1 that Field::place takes for a one-bit flag.
constexpr uint32_t bit(bool value)
{
    return value ? 1u : 0u;
}

// One routine serves all three operands because the descriptor says where the bits lie. With
// alu0::src1, sel 253 and chan 2 give 253 << 13 | 2 << 23, or 0x011FA000. The abs flag isn't
// placed here, as only the OP2 form has bits for it.
uint32_t placeSource(const SourceFields& fields, const Src& src)
{
    return fields.sel.place(src.sel) | fields.rel.place(bit(src.rel)) | fields.chan.place(src.chan) |
           fields.neg.place(bit(src.neg));
}

// The class bits (word 1 bits 28-29) are the top of CF_INST for plain and
// export instructions; an ALU clause sets them itself.
constexpr Field cfClass{28, 29};
// cfKind reads both 2 and 3 as an ALU clause, so setting bit 29 is enough to fix the class.
constexpr uint32_t aluClauseClass = 2;

} // namespace

// The class comes from inst itself: numbers below 32 leave bits 28-29 clear, while 32 would set
// bit 28 and read back as an export. Values too wide for their field lose their high bits without
// notice, so a count of 8 is stored as 0.
Slot encode(const Cf& cf)
{
    return Slot{cf0::addr.place(cf.addr),
                cf1::popCount.place(cf.popCount) | cf1::cfConst.place(cf.cfConst) | cf1::cond.place(cf.cond) |
                    cf1::count.place(cf.count) | cf1::endOfProgram.place(bit(cf.endOfProgram)) |
                    cf1::cfInst.place(static_cast<uint32_t>(cf.inst)) |
                    cf1::wholeQuadMode.place(bit(cf.wholeQuadMode)) | cf1::barrier.place(bit(cf.barrier))};
}

// The two kcache sets are split across the words: both banks and mode 0 go in word 0, mode 1 and
// both addresses in word 1. The cfInst field covers bits 26-29 and so overlaps the class bits;
// OR-ing the class in makes the slot an ALU clause whatever number inst holds. Only 16 address
// bits fit, so 0x10000 becomes 0.
Slot encode(const AluCf& cf)
{
    return Slot{aluCf0::addr.place(cf.addr) | aluCf0::kcacheBank0.place(cf.kcacheBank[0]) |
                    aluCf0::kcacheBank1.place(cf.kcacheBank[1]) | aluCf0::kcacheMode0.place(cf.kcacheMode[0]),
                aluCf1::kcacheMode1.place(cf.kcacheMode[1]) | aluCf1::kcacheAddr0.place(cf.kcacheAddr[0]) |
                    aluCf1::kcacheAddr1.place(cf.kcacheAddr[1]) | aluCf1::count.place(cf.count) |
                    aluCf1::altConst.place(bit(cf.altConst)) | aluCf1::cfInst.place(static_cast<uint32_t>(cf.inst)) |
                    cfClass.place(aluClauseClass) | aluCf1::wholeQuadMode.place(bit(cf.wholeQuadMode)) |
                    aluCf1::barrier.place(bit(cf.barrier))};
}

// The slot reads back as an export only if inst lies in 32 to 63, which puts class 1 in bits
// 28-29. The rwRel bit has no member in Export and stays clear.
Slot encode(const Export& exp)
{
    uint32_t word1 = exp1::burstCount.place(exp.burstCount) | exp1::endOfProgram.place(bit(exp.endOfProgram)) |
                     exp1::cfInst.place(static_cast<uint32_t>(exp.inst)) |
                     exp1::wholeQuadMode.place(bit(exp.wholeQuadMode)) | exp1::barrier.place(bit(exp.barrier));
    // Three bits per selector, X lowest: the default 0, 1, 2, 3 gives 0x688.
    for (size_t i = 0; i < 4; ++i)
    {
        word1 |= exp1::sel[i].place(exp.sel[i]);
    }
    return Slot{exp0::arrayBase.place(exp.arrayBase) | exp0::type.place(static_cast<uint32_t>(exp.type)) |
                    exp0::rwGpr.place(exp.rwGpr) | exp0::indexGpr.place(exp.indexGpr) |
                    exp0::elemSize.place(exp.elemSize),
                word1};
}

// Word 0 and bits 18-31 of word 1 are the same for both forms; only the low 18 bits of word 1
// depend on the form.
Slot encode(const Alu& alu)
{
    const uint32_t word0 = placeSource(alu0::src0, alu.src0) | placeSource(alu0::src1, alu.src1) |
                           alu0::indexMode.place(alu.indexMode) | alu0::predSel.place(alu.predSel) |
                           alu0::last.place(bit(alu.last));
    uint32_t word1 = alu1::bankSwizzle.place(alu.bankSwizzle) | alu1::dstGpr.place(alu.dstGpr) |
                     alu1::dstRel.place(bit(alu.dstRel)) | alu1::dstChan.place(alu.dstChan) |
                     alu1::clamp.place(bit(alu.clamp));
    // Readers tell the forms apart by bits 15-17, which are the top of either opcode field. An OP3
    // id must therefore be at least 4 (4 << 13 sets bit 15) and an OP2 id below 256 (256 << 7 sets
    // the same bit). In the OP3 form abs, omod, writeMask and the two update flags have no bits
    // and are dropped; in the OP2 form src2 is.
    if (alu.op.op3)
    {
        word1 |= placeSource(op3::src2, alu.src2) | op3::aluInst.place(alu.op.id);
    }
    else
    {
        word1 |= op2::src0Abs.place(bit(alu.src0.abs)) | op2::src1Abs.place(bit(alu.src1.abs)) |
                 op2::updateExecuteMask.place(bit(alu.updateExecuteMask)) | op2::updatePred.place(bit(alu.updatePred)) |
                 op2::writeMask.place(bit(alu.writeMask)) | op2::omod.place(alu.omod) | op2::aluInst.place(alu.op.id);
    }
    return Slot{word0, word1};
}

// Words 0 and 1 fill the instruction's first slot, words 2 and 3 its second.
std::array<uint32_t, 4> encode(const Fetch& fetch)
{
    // The mask in place() makes negative biases work: -1 cast to uint32_t and 127 both store 127.
    uint32_t word1 =
        tex1::dstGpr.place(fetch.dstGpr) | tex1::dstRel.place(bit(fetch.dstRel)) | tex1::lodBias.place(fetch.lodBias);
    uint32_t word2 = tex2::samplerId.place(fetch.samplerId);
    for (size_t i = 0; i < 4; ++i)
    {
        word1 |= tex1::dstSel[i].place(fetch.dstSel[i]) | tex1::coordType[i].place(fetch.coordType[i]);
        word2 |= tex2::srcSel[i].place(fetch.srcSel[i]);
    }
    // Offsets have three components, not four, hence the separate loop. An offset of -2 is stored
    // as 30 in its five bits.
    for (size_t i = 0; i < 3; ++i)
    {
        word2 |= tex2::offset[i].place(fetch.offset[i]);
    }
    return {tex0::texInst.place(static_cast<uint32_t>(fetch.inst)) | tex0::bcFracMode.place(bit(fetch.bcFracMode)) |
                tex0::fetchWholeQuad.place(bit(fetch.fetchWholeQuad)) | tex0::resourceId.place(fetch.resourceId) |
                tex0::srcGpr.place(fetch.srcGpr) | tex0::srcRel.place(bit(fetch.srcRel)),
            word1, word2, 0};
}

// Same four-word shape as the texture fetch, but word 2 holds the byte offset and buffer flags
// instead of sampler and source selectors. srcSelX has two bits, so only x to w fit and 4 would
// wrap to x.
std::array<uint32_t, 4> encode(const VtxFetch& fetch)
{
    uint32_t word1 = vtx1::dstGpr.place(fetch.dstGpr) | vtx1::dstRel.place(bit(fetch.dstRel)) |
                     vtx1::useConstFields.place(bit(fetch.useConstFields)) | vtx1::dataFormat.place(fetch.dataFormat) |
                     vtx1::numFormatAll.place(fetch.numFormatAll) |
                     vtx1::formatCompAll.place(bit(fetch.formatCompAll)) |
                     vtx1::srfModeAll.place(bit(fetch.srfModeAll));
    for (size_t i = 0; i < 4; ++i)
    {
        word1 |= vtx1::dstSel[i].place(fetch.dstSel[i]);
    }
    return {vtx0::vtxInst.place(static_cast<uint32_t>(fetch.inst)) | vtx0::fetchType.place(fetch.fetchType) |
                vtx0::fetchWholeQuad.place(bit(fetch.fetchWholeQuad)) | vtx0::bufferId.place(fetch.bufferId) |
                vtx0::srcGpr.place(fetch.srcGpr) | vtx0::srcRel.place(bit(fetch.srcRel)) |
                vtx0::srcSelX.place(fetch.srcSelX) | vtx0::megaFetchCount.place(fetch.megaFetchCount),
            word1,
            vtx2::offset.place(fetch.offset) | vtx2::endianSwap.place(fetch.endianSwap) |
                vtx2::constBufNoStride.place(bit(fetch.constBufNoStride)) | vtx2::megaFetch.place(bit(fetch.megaFetch)),
            0};
}

// Shifting rather than copying memory keeps the order independent of the host: 0x11223344 becomes
// 44 33 22 11.
std::vector<uint8_t> littleEndianBytes(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(words.size() * 4);
    for (uint32_t word : words)
    {
        for (int shift = 0; shift < 32; shift += 8)
        {
            bytes.push_back(uint8_t(word >> shift));
        }
    }
    return bytes;
}

// Slots may be placed in any order, and placing one twice keeps the later value.
void ProgramWords::put(uint64_t slot, const Slot& value)
{
    // Only ever grows, and resize fills the gap with zeros: slot 3 in an empty program makes eight
    // words, with slots 0 to 2 zero.
    if (words.size() < 2 * slot + 2)
    {
        words.resize(2 * slot + 2);
    }
    words[2 * slot] = value.word0;
    words[2 * slot + 1] = value.word1;
}

// Overwrites slot + 1 as well, so the next instruction belongs at slot + 2.
void ProgramWords::fetch(uint64_t slot, const Fetch& insn)
{
    const std::array<uint32_t, 4> fetchWords = encode(insn);
    put(slot, Slot{fetchWords[0], fetchWords[1]});
    put(slot + 1, Slot{fetchWords[2], fetchWords[3]});
}

// Takes two slots just as the texture fetch does.
void ProgramWords::fetch(uint64_t slot, const VtxFetch& insn)
{
    const std::array<uint32_t, 4> fetchWords = encode(insn);
    put(slot, Slot{fetchWords[0], fetchWords[1]});
    put(slot + 1, Slot{fetchWords[2], fetchWords[3]});
}

} // namespace latte::encode
