// Test-side encoders: build microcode words from named fields, so that test
// programs read like the listings they should produce.
#pragma once

#include <cstdint>
#include <vector>

namespace latte::test
{

using Words = std::vector<uint32_t>;

// Writes the low byte of each word first, whatever the host's byte order: 0x80850001 becomes 01 00
// 85 80.
inline std::vector<uint8_t> bytesOf(const Words& words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
    {
        for (int i = 0; i < 4; ++i)
        {
            bytes.push_back(uint8_t(w >> (8 * i)));
        }
    }
    return bytes;
}

// `more` must be a different vector from `words`, because insert may not read from the vector it
// is growing.
inline void append(Words& words, const Words& more)
{
    words.insert(words.end(), more.begin(), more.end());
}

// Shared by cf and exportCf. aluCf has no end flag, since bit 21 there falls inside the count,
// which starts at bit 18.
constexpr uint32_t eop = 1u << 21;

// Plain CF instruction (class 0).
inline Words cf(uint32_t cfInst, uint32_t addr = 0, uint32_t popCount = 0, uint32_t count = 0, bool end = false)
{
    // Nothing is masked, so an oversized value runs into its neighbour. cf(10, 6, 1) gives
    // 0x00000006, 0x05000001.
    return {addr, popCount | (count << 10) | (end ? eop : 0) | (cfInst << 23)};
}

// ALU clause CF instruction: CF_INST 8-15, COUNT = slots - 1.
inline Words aluCf(uint32_t cfInst, uint32_t addr, uint32_t count)
{
    // The opcode starts at bit 26 here, not 23, so values 8-15 set bit 29. With 8, address 16 and
    // count 5, the second word is 0x20140000.
    return {addr, (count << 18) | (cfInst << 26)};
}

struct Export
{
    uint32_t cfInst = 40;
    uint32_t type = 0;
    uint32_t arrayBase = 0;
    uint32_t gpr = 0;
    uint32_t sel[4] = {0, 1, 2, 3};
    bool end = false;
};

inline Words exportCf(const Export& e)
{
    // Selectors take three bits each, so the default 0, 1, 2, 3 packs to 0x688.
    return {e.arrayBase | (e.type << 13) | (e.gpr << 15),
            e.sel[0] | (e.sel[1] << 3) | (e.sel[2] << 6) | (e.sel[3] << 9) | (e.end ? eop : 0) | (e.cfInst << 23)};
}

struct Src
{
    uint32_t sel = 0;
    uint32_t chan = 0;
    bool neg = false;
    // Encoded only for src0 and src1 of the two-source form; alu ignores it elsewhere.
    bool abs = false;
    bool rel = false;
};

// One ALU instruction; `op3` picks the three-source form.
struct Alu
{
    uint32_t inst = 25;
    bool op3 = false;
    uint32_t dstGpr = 0;
    uint32_t dstChan = 0;
    Src src0;
    Src src1;
    Src src2;
    bool last = false;
    bool writeMask = true;
    bool dstRel = false;
    uint32_t indexMode = 0;
    uint32_t omod = 0;
    uint32_t bankSwizzle = 0;
    bool clamp = false;
    bool updateExecuteMask = false;
    bool updatePred = false;
};

inline Words alu(const Alu& a)
{
    // `last` is widened before the shift so that bit 31 is set in an unsigned value, not in a
    // promoted int.
    uint32_t w0 = a.src0.sel | (a.src0.rel << 9) | (a.src0.chan << 10) | (a.src0.neg << 12) | (a.src1.sel << 13) |
                  (a.src1.rel << 22) | (a.src1.chan << 23) | (a.src1.neg << 25) | (a.indexMode << 26) |
                  (uint32_t(a.last) << 31);
    uint32_t w1 =
        (a.bankSwizzle << 18) | (a.dstGpr << 21) | (a.dstRel << 28) | (a.dstChan << 29) | (uint32_t(a.clamp) << 31);
    if (a.op3)
    {
        // The third source takes the low 13 bits and pushes the opcode up to bit 13. That leaves
        // no room for abs, omod, the write mask or the two update flags, so they are dropped here.
        w1 |= a.src2.sel | (a.src2.rel << 9) | (a.src2.chan << 10) | (a.src2.neg << 12) | (a.inst << 13);
    }
    else
    {
        // A default Alu gives 0xc90 here: 25 << 7 is 0xc80, and the write mask adds 0x10.
        w1 |= a.src0.abs | (a.src1.abs << 1) | (a.updateExecuteMask << 2) | (a.updatePred << 3) | (a.writeMask << 4) |
              (a.omod << 5) | (a.inst << 7);
    }
    return {w0, w1};
}

struct Fetch
{
    uint32_t inst = 16;
    uint32_t dstGpr = 0;
    uint32_t dstSel[4] = {0, 1, 2, 3};
    uint32_t srcGpr = 0;
    uint32_t srcSel[4] = {0, 1, 4, 4};
    uint32_t resource = 0;
    uint32_t sampler = 0;
    // Raw five-bit fields: a negative offset must be cut to five bits first, as -1 to 0x1F, or it
    // overwrites the fields above.
    uint32_t offset[3] = {0, 0, 0};
    uint32_t lodBias = 0;
    uint32_t coordType[4] = {1, 1, 1, 1};
    bool dstRel = false;
    bool srcRel = false;
    bool bcFracMode = false;
    bool fetchWholeQuad = false;
};

// A fetch instruction: four words, the last one unused.
inline Words fetch(const Fetch& f)
{
    uint32_t w0 = f.inst | (f.bcFracMode << 5) | (f.fetchWholeQuad << 7) | (f.resource << 8) | (f.srcGpr << 16) |
                  (f.srcRel << 23);
    uint32_t w1 = f.dstGpr | (f.dstRel << 7) | (f.dstSel[0] << 9) | (f.dstSel[1] << 12) | (f.dstSel[2] << 15) |
                  (f.dstSel[3] << 18) | (f.lodBias << 21) | (f.coordType[0] << 28) | (f.coordType[1] << 29) |
                  (f.coordType[2] << 30) | (f.coordType[3] << 31);
    uint32_t w2 = f.offset[0] | (f.offset[1] << 5) | (f.offset[2] << 10) | (f.sampler << 15) | (f.srcSel[0] << 20) |
                  (f.srcSel[1] << 23) | (f.srcSel[2] << 26) | (f.srcSel[3] << 29);
    return {w0, w1, w2, 0};
}

} // namespace latte::test
