// A shader program decoded once: every CF instruction of the walk with its
// fields, each ALU clause's groups with all their slots (NOPs included) and
// literals, each fetch with all its fields. The disassembler prints it and the
// IR builder reads it; nothing else reads fields from the words.
#pragma once

#include "latte/microcode.h"
#include "latte/opcodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace latte
{

// One ALU source operand as the words encode it. Fields are held in the
// narrowest types that take them: a program holds many instructions.
struct DecodedSource
{
    uint16_t sel = 0; // a Selector code, 0-511
    uint8_t chan = 0;
    bool rel = false;
    bool neg = false;
    bool abs = false; // OP2 sources 0 and 1 only
};

// One ALU instruction slot.
struct DecodedAlu
{
    const AluOpcodeInfo* opcode = nullptr; // the row, or the placeholder of a number without one
    uint16_t id = 0;                       // ALU_INST of its form
    bool op3 = false;
    uint8_t unit = 0;                    // an AluUnit
    std::array<DecodedSource, 3> srcs{}; // the third only in the OP3 form
    uint8_t indexMode = 0;
    uint8_t predSel = 0;
    bool last = false;
    uint8_t bankSwizzle = 0;
    uint8_t dstGpr = 0;
    bool dstRel = false;
    uint8_t dstChan = 0;
    bool clamp = false;
    // The OP2 form only; an OP3 instruction always writes.
    bool updateExecuteMask = false;
    bool updatePred = false;
    bool writeMask = true;
    uint8_t omod = 0;
};

// One instruction group of an ALU clause.
struct DecodedAluGroup
{
    uint32_t number = 0; // counts ALU groups and fetch slots across the program
    uint64_t slot = 0;   // of its first instruction in the program; its literals follow its `size` slots
    uint32_t first = 0;  // its first slot in DecodedProgram::alus
    uint32_t size = 0;   // slots, 1 to 5
    uint32_t literalCount = 0;
    std::array<uint32_t, 4> literals{}; // the first literalCount are the group's; 0 outside the program
};

// One slot of a TEX clause, in the texture fetch layout.
struct DecodedTexFetch
{
    uint32_t number = 0;
    uint64_t slot = 0;   // the first of its two slots in the program
    bool inside = false; // its words 0 to 2 lie inside the program; no other field is set otherwise
    uint8_t inst = 0;    // TEX_INST
    bool bcFracMode = false;
    bool fetchWholeQuad = false;
    uint8_t resourceId = 0;
    uint8_t srcGpr = 0;
    bool srcRel = false;
    uint8_t dstGpr = 0;
    bool dstRel = false;
    std::array<uint8_t, 4> dstSel{};
    uint8_t lodBias = 0; // the 7-bit two's complement field
    std::array<bool, 4> coordNormalised{};
    std::array<uint8_t, 3> offset{}; // 5-bit two's complement fields
    uint8_t samplerId = 0;
    std::array<uint8_t, 4> srcSel{};
};

// One slot of a VTX or VTX_TC clause, in the vertex fetch layout.
struct DecodedVertexFetch
{
    uint32_t number = 0;
    uint64_t slot = 0;   // as for a texture fetch
    bool inside = false; // as for a texture fetch
    uint8_t inst = 0;    // VTX_INST
    uint8_t fetchType = 0;
    bool fetchWholeQuad = false;
    uint8_t bufferId = 0;
    uint8_t srcGpr = 0;
    bool srcRel = false;
    uint8_t srcSelX = 0;
    uint8_t megaFetchCount = 0;
    uint8_t dstGpr = 0;
    bool dstRel = false;
    std::array<uint8_t, 4> dstSel{};
    bool useConstFields = false;
    uint8_t dataFormat = 0;
    uint8_t numFormatAll = 0;
    bool formatCompAll = false;
    bool srfModeAll = false;
    uint16_t offset = 0;
    uint8_t endianSwap = 0;
    bool constBufNoStride = false;
    bool megaFetch = false;
};

// One CF instruction of the walk. The fields of its kind are set, the others
// keep their defaults.
struct DecodedCf
{
    uint64_t slot = 0;
    CfKind kind = CfKind::ControlFlow;
    uint8_t inst = 0; // CF_INST of its kind
    bool endOfProgram = false;
    bool wholeQuadMode = false;
    bool barrier = false;

    // Plain control flow; `count` is a fetch clause's instructions minus 1.
    uint32_t addr = 0; // the whole of word 0; an ALU clause's 16 bits
    uint8_t popCount = 0;
    uint8_t cfConst = 0;
    uint8_t cond = 0;
    uint8_t count = 0; // also an ALU clause's slots minus 1

    // Export.
    uint16_t arrayBase = 0;
    uint8_t exportType = 0;
    uint8_t rwGpr = 0;
    bool rwRel = false;
    uint8_t indexGpr = 0;
    uint8_t elemSize = 0;
    std::array<uint8_t, 4> exportSel{};
    uint8_t burstCount = 0;

    // ALU clause: the constant cache locks.
    std::array<uint8_t, 2> kcacheBank{};
    std::array<uint8_t, 2> kcacheMode{};
    std::array<uint8_t, 2> kcacheAddr{};
    bool altConst = false;

    // The clause's contents: groups in DecodedProgram::groups for an ALU
    // clause, fetches in texFetches or vertexFetches for a fetch clause.
    uint32_t first = 0;
    uint32_t contentCount = 0;
};

// What one constant-cache bank of an ALU clause locks: KCACHE_MODE 1 locks
// 16 lines of the buffer from line 16 * KCACHE_ADDR, 2 locks 32, 3 locks 16
// from there plus the loop index; 0 locks nothing.
struct KcacheLock
{
    bool locked = false;
    bool loopIndex = false;
    uint32_t buffer = 0;
    uint32_t firstLine = 0;
    uint32_t lines = 0;
};

inline KcacheLock kcacheLock(const DecodedCf& cf, size_t bank)
{
    constexpr uint32_t linesPerAddress = 16;
    const uint32_t mode = cf.kcacheMode[bank];
    KcacheLock lock;
    lock.locked = mode != 0;
    lock.loopIndex = mode == 3;
    lock.buffer = cf.kcacheBank[bank];
    lock.firstLine = cf.kcacheAddr[bank] * linesPerAddress;
    lock.lines = mode == 2 ? 2 * linesPerAddress : mode == 0 ? 0 : linesPerAddress;
    return lock;
}

struct DecodedProgram
{
    std::vector<DecodedCf> cf;
    std::vector<DecodedAluGroup> groups;
    std::vector<DecodedAlu> alus;
    std::vector<DecodedTexFetch> texFetches;
    std::vector<DecodedVertexFetch> vertexFetches;
};

// Decodes the program given as its raw little-endian bytes into `program`,
// whose earlier contents go (its capacity stays, for the next program). Never
// reads outside the bytes given; `bytes` may be null when `size` is 0.
void decodeProgram(const uint8_t* bytes, size_t size, DecodedProgram& program);

} // namespace latte
