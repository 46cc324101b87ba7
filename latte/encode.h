// Builds microcode words from named fields through the same field descriptors
// that the readers extract them with, so that a test program, a fixture or a
// benchmark input states the fields it sets and nothing else.
#pragma once

#include "latte/opcodes.h"
#include "latte/walk.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace latte::encode
{

// Plain CF instruction (class 0).
struct Cf
{
    CfInst inst = CfInst::Nop;
    uint32_t addr = 0;
    uint32_t popCount = 0;
    uint32_t cfConst = 0;
    uint32_t cond = 0;
    uint32_t count = 0; // fetch clause: instructions minus 1
    bool endOfProgram = false;
    bool wholeQuadMode = false;
    bool barrier = false;
};

// ALU clause CF instruction (class 2).
struct AluCf
{
    AluCfInst inst = AluCfInst::Alu;
    uint32_t addr = 0;
    uint32_t count = 0; // slots minus 1
    bool wholeQuadMode = false;
    bool barrier = false;
    std::array<uint32_t, 2> kcacheBank = {};
    std::array<uint32_t, 2> kcacheMode = {};
    std::array<uint32_t, 2> kcacheAddr = {};
    bool altConst = false;
};

// Export or memory-write CF instruction (class 1).
struct Export
{
    ExportInst inst = ExportInst::ExpDone;
    ExportType type = ExportType::Pixel;
    uint32_t arrayBase = 0;
    uint32_t rwGpr = 0;
    uint32_t indexGpr = 0;
    uint32_t elemSize = 0;
    std::array<uint32_t, 4> sel = {0, 1, 2, 3};
    uint32_t burstCount = 0;
    bool endOfProgram = false;
    bool wholeQuadMode = false;
    bool barrier = false;
};

// One ALU source operand; `abs` exists for OP2 sources 0 and 1 only.
struct Src
{
    uint32_t sel = 0;
    uint32_t chan = 0;
    bool neg = false;
    bool abs = false;
    bool rel = false;
};

// An ALU opcode and its form: an enumerator, or a number without a row cast
// to the form's enumeration (Op2Inst(93)).
struct AluOp
{
    uint32_t id = 0;
    bool op3 = false;

    constexpr AluOp() = default;
    constexpr AluOp(Op2Inst inst) : id(static_cast<uint32_t>(inst)) {}
    constexpr AluOp(Op3Inst inst) : id(static_cast<uint32_t>(inst)), op3(true) {}
};

// One ALU instruction.
struct Alu
{
    AluOp op{};
    uint32_t dstGpr = 0;
    uint32_t dstChan = 0;
    Src src0{};
    Src src1{};
    Src src2{};
    bool last = false;
    bool writeMask = true;
    bool dstRel = false;
    uint32_t indexMode = 0;
    uint32_t predSel = 0;
    uint32_t omod = 0;
    uint32_t bankSwizzle = 0;
    bool clamp = false;
    bool updateExecuteMask = false;
    bool updatePred = false;
};

// Fetch instruction of a fetch clause.
struct Fetch
{
    TexInst inst = TexInst::Sample;
    uint32_t dstGpr = 0;
    std::array<uint32_t, 4> dstSel = {0, 1, 2, 3};
    uint32_t srcGpr = 0;
    std::array<uint32_t, 4> srcSel = {0, 1, 2, 3};
    uint32_t resourceId = 0;
    uint32_t samplerId = 0;
    std::array<uint32_t, 3> offset = {}; // 5-bit two's complement fields
    uint32_t lodBias = 0;                // 7-bit two's complement field
    std::array<uint32_t, 4> coordType = {1, 1, 1, 1};
    bool dstRel = false;
    bool srcRel = false;
    bool bcFracMode = false;
    bool fetchWholeQuad = false;
};

// Vertex fetch instruction of a VTX or VTX_TC clause.
struct VtxFetch
{
    TexInst inst = TexInst::VtxFetch;
    uint32_t bufferId = 0;
    uint32_t srcGpr = 0;
    uint32_t srcSelX = 0;
    uint32_t dstGpr = 0;
    std::array<uint32_t, 4> dstSel = {0, 1, 2, 3};
    uint32_t dataFormat = static_cast<uint32_t>(VtxDataFormat::F32_32_32_32Float);
    uint32_t offset = 0;
    uint32_t megaFetchCount = 15;
    bool srcRel = false;
    bool dstRel = false;
    bool useConstFields = false;
    uint32_t fetchType = 0;
    bool fetchWholeQuad = false;
    uint32_t numFormatAll = 0;
    bool formatCompAll = false;
    bool srfModeAll = false;
    uint32_t endianSwap = 0;
    bool constBufNoStride = false;
    bool megaFetch = false;
};

Slot encode(const Cf& cf);
Slot encode(const AluCf& cf);
Slot encode(const Export& exp);
Slot encode(const Alu& alu);
// All four words; the fourth is not read and stays zero.
std::array<uint32_t, 4> encode(const Fetch& fetch);
std::array<uint32_t, 4> encode(const VtxFetch& fetch);

// A selector code as the SRCn_SEL field holds it.
constexpr uint32_t sel(Selector selector)
{
    return static_cast<uint32_t>(selector);
}

// Words as the program bytes hold them: little-endian.
std::vector<uint8_t> littleEndianBytes(const std::vector<uint32_t>& words);

// A program under construction: instructions are placed by slot number, the
// slots between them are zero.
struct ProgramWords
{
    std::vector<uint32_t> words;

    void put(uint64_t slot, const Slot& value);

    template <typename Insn>
    void at(uint64_t slot, const Insn& insn)
    {
        put(slot, encode(insn));
    }

    // Consecutive slots from `slot` on.
    template <typename Insn>
    void at(uint64_t slot, std::initializer_list<Insn> insns)
    {
        for (const Insn& insn : insns)
        {
            put(slot++, encode(insn));
        }
    }

    // A literal slot: the words of two channels.
    void literals(uint64_t slot, uint32_t first, uint32_t second) { put(slot, Slot{first, second}); }

    // A fetch instruction takes two slots.
    void fetch(uint64_t slot, const Fetch& insn);
    void fetch(uint64_t slot, const VtxFetch& insn);

    // The next slot after the last one placed.
    uint64_t end() const { return (words.size() + 1) / 2; }

    std::vector<uint8_t> bytes() const { return littleEndianBytes(words); }
};

} // namespace latte::encode
