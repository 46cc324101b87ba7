// Encoders that assemble small test programs word by word, so that each test
// states the fields it sets and nothing else.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace latte::shadir::test
{

// One 64-bit slot, the unit in which programs are addressed; `word0` comes first in the byte
// stream.
struct SlotWords
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
};

// Plain CF instruction.
struct Cf
{
    uint32_t inst = 0;
    uint32_t addr = 0;
    uint32_t popCount = 0;
    uint32_t count = 0; // fetch clause: instructions minus 1
    bool endOfProgram = false;
    uint32_t cfConst = 0;
    uint32_t cond = 0;
};

// Fields are ORed in without masking, so a value that is too wide spills into its neighbour:
// `popCount` 8 would read as `cfConst` 1. A jump (10) with `popCount` 1 gives `word1` 0x05000001.
inline SlotWords encode(const Cf& cf)
{
    return {cf.addr, cf.popCount | cf.cfConst << 3 | cf.cond << 8 | cf.count << 10 | uint32_t(cf.endOfProgram) << 21 |
                         cf.inst << 23};
}

// ALU clause CF instruction.
struct AluCf
{
    uint32_t inst = 8;
    uint32_t addr = 0;
    uint32_t count = 0; // slots minus 1
};

// `inst` starts at bit 26 here, not at 23 as in a plain CF instruction. For opcodes 8 to 15 the
// constant repeats a bit that `inst` already sets. Opcode 9 with `count` 3 gives 0x240C0000.
inline SlotWords encode(const AluCf& cf)
{
    return {cf.addr, cf.count << 18 | cf.inst << 26 | 2u << 28};
}

// EXP or EXP_DONE export.
struct Exp
{
    uint32_t inst = 39;
    uint32_t type = 0;
    uint32_t arrayBase = 0;
    uint32_t rwGpr = 0;
    uint32_t indexGpr = 0;
    uint32_t elemSize = 0;
    // The default selects x, y, z, w in order.
    uint32_t sel[4] = {0, 1, 2, 3};
    bool endOfProgram = false;
    bool wholeQuadMode = false;
    bool barrier = false;
};

// With the default fields `word1` is 0x13800688: the selectors give 0x688 and opcode 39 gives the
// rest. Bit 28 is already part of both 39 and 40.
inline SlotWords encode(const Exp& exp)
{
    return {exp.arrayBase | exp.type << 13 | exp.rwGpr << 15 | exp.indexGpr << 23 | exp.elemSize << 30,
            exp.sel[0] | exp.sel[1] << 3 | exp.sel[2] << 6 | exp.sel[3] << 9 | uint32_t(exp.endOfProgram) << 21 |
                exp.inst << 23 | 1u << 28 | uint32_t(exp.wholeQuadMode) << 30 | uint32_t(exp.barrier) << 31};
}

struct Src
{
    uint32_t sel = 0;
    uint32_t chan = 0;
    bool neg = false;
    bool rel = false;
    bool abs = false; // OP2 sources 0 and 1 only
};

// ALU instruction in the OP2 form, or the OP3 form when `op3` is set.
struct Alu
{
    uint32_t op = 0;
    bool op3 = false;
    uint32_t dstGpr = 0;
    uint32_t dstChan = 0;
    // `src2` is encoded in the OP3 form alone; the OP2 form ignores it.
    Src src0{};
    Src src1{};
    Src src2{};
    bool last = false;
    bool writeMask = true;
    bool clamp = false;
    uint32_t omod = 0;
    uint32_t indexMode = 0;
    uint32_t predSel = 0;
    bool updateExecuteMask = false;
    bool updatePred = false;
};

// Packs a source into 13 bits, which lets `encode` place the second one at bit 13. `abs` is not
// included, because it lives in `word1` of the OP2 form. Selector 1, channel 2, negated gives
// 0x1801.
inline uint32_t encodeSrc(const Src& src)
{
    return src.sel | uint32_t(src.rel) << 9 | src.chan << 10 | uint32_t(src.neg) << 12;
}

inline SlotWords encode(const Alu& alu)
{
    const uint32_t word0 = encodeSrc(alu.src0) | encodeSrc(alu.src1) << 13 | alu.indexMode << 26 | alu.predSel << 29 |
                           uint32_t(alu.last) << 31;
    uint32_t word1 = alu.dstGpr << 21 | alu.dstChan << 29 | uint32_t(alu.clamp) << 31;
    // In the OP3 form `src2` takes the low 13 bits of `word1`, where OP2 keeps its modifiers.
    // Setting `abs`, `omod`, `writeMask` or the update flags therefore has no effect with `op3`.
    if (alu.op3)
    {
        word1 |= encodeSrc(alu.src2) | alu.op << 13;
    }
    else
    {
        word1 |= uint32_t(alu.src0.abs) | uint32_t(alu.src1.abs) << 1 | uint32_t(alu.updateExecuteMask) << 2 |
                 uint32_t(alu.updatePred) << 3 | uint32_t(alu.writeMask) << 4 | alu.omod << 5 | alu.op << 7;
    }
    return {word0, word1};
}

// Fetch instruction (four words; the fourth is zero).
struct Tex
{
    uint32_t inst = 16;
    uint32_t resourceId = 0;
    uint32_t samplerId = 0;
    uint32_t srcGpr = 0;
    uint32_t dstGpr = 0;
    uint32_t srcSel[4] = {0, 1, 2, 3};
    uint32_t dstSel[4] = {0, 1, 2, 3};
    uint32_t lodBias = 0;    // 7-bit field
    uint32_t offset[3] = {}; // 5-bit fields
    uint32_t coordType[4] = {1, 1, 1, 1};
    bool bcFracMode = false;
    bool fetchWholeQuad = false;
};

// A program under construction: slots are placed by number, gaps are zero.
struct ProgramWords
{
    std::vector<uint32_t> words;

    // Slots may be filled in any order, and a second `put` to the same slot replaces the first.
    // Putting slot 3 into an empty program grows it to 8 words, with slots 0 to 2 zero.
    void put(uint32_t slot, SlotWords value)
    {
        if (words.size() < 2 * slot + 2)
        {
            words.resize(2 * slot + 2);
        }
        words[2 * slot] = value.word0;
        words[2 * slot + 1] = value.word1;
    }

    // The argument's type picks the `encode` overload. `Tex` has none, as it needs two slots, so
    // it goes through `fetch`.
    template <typename Insn>
    void at(uint32_t slot, const Insn& insn)
    {
        put(slot, encode(insn));
    }

    // Consecutive slots from `slot` on.
    template <typename Insn>
    void at(uint32_t slot, std::initializer_list<Insn> insns)
    {
        for (const Insn& insn : insns)
        {
            put(slot++, encode(insn));
        }
    }

    // Stores two raw words in one slot; four literals need two calls on consecutive slots.
    void literals(uint32_t slot, uint32_t x, uint32_t y) { put(slot, {x, y}); }

    // A fetch instruction takes two slots.
    void fetch(uint32_t slot, const Tex& tex)
    {
        put(slot, {tex.inst | uint32_t(tex.bcFracMode) << 5 | uint32_t(tex.fetchWholeQuad) << 7 | tex.resourceId << 8 |
                       tex.srcGpr << 16,
                   tex.dstGpr | tex.dstSel[0] << 9 | tex.dstSel[1] << 12 | tex.dstSel[2] << 15 | tex.dstSel[3] << 18 |
                       tex.lodBias << 21 | tex.coordType[0] << 28 | tex.coordType[1] << 29 | tex.coordType[2] << 30 |
                       tex.coordType[3] << 31});
        // The second half overwrites slot + 1, so the next instruction belongs at slot + 2.
        put(slot + 1, {tex.offset[0] | tex.offset[1] << 5 | tex.offset[2] << 10 | tex.samplerId << 15 |
                           tex.srcSel[0] << 20 | tex.srcSel[1] << 23 | tex.srcSel[2] << 26 | tex.srcSel[3] << 29,
                       0});
    }

    // Writes the low byte first whatever the host's byte order: 0x240C0000 becomes 00 00 0C 24.
    // The size is a multiple of 8, since `put` grows by whole slots.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        for (uint32_t w : words)
        {
            for (int i = 0; i < 4; ++i)
            {
                out.push_back(uint8_t(w >> (8 * i)));
            }
        }
        return out;
    }
};

} // namespace latte::shadir::test
