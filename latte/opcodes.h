// Opcode tables of the GPU microcode: names of CF, export, ALU-clause and fetch
// instructions, and the ALU opcode entries, all looked up by opcode number.
#pragma once

#include "latte/microcode.h"

#include <cstdint>
#include <map>

namespace latte
{

// Plain CF_INST (cfNames); 30 and 31 have no name.
enum class CfInst : uint32_t
{
    Nop = 0,
    Tex = 1,
    Vtx = 2,
    VtxTc = 3,
    LoopStart = 4,
    LoopEnd = 5,
    LoopStartDx10 = 6,
    LoopStartNoAl = 7,
    LoopContinue = 8,
    LoopBreak = 9,
    Jump = 10,
    Push = 11,
    PushElse = 12,
    Else = 13,
    Pop = 14,
    PopJump = 15,
    PopPush = 16,
    PopPushElse = 17,
    Call = 18,
    CallFs = 19,
    Return = 20,
    EmitVertex = 21,
    EmitCutVertex = 22,
    CutVertex = 23,
    Kill = 24,
    EndProgram = 25,
    WaitAck = 26,
    TexAck = 27,
    VtxAck = 28,
    VtxTcAck = 29,
};

// Export and memory-write CF_INST (exportNames); of these only EXP and
// EXP_DONE are decoded, the others are walked over.
enum class ExportInst : uint32_t
{
    MemStream0 = 32,
    MemStream1 = 33,
    MemStream2 = 34,
    MemStream3 = 35,
    MemScratch = 36,
    MemReduction = 37,
    MemRing = 38,
    Exp = 39,
    ExpDone = 40,
    MemExport = 58,
};

// ALU clause CF_INST (aluCfNames).
enum class AluCfInst : uint32_t
{
    Alu = 8,
    PushBefore = 9,
    PopAfter = 10,
    Pop2After = 11,
    Ext = 12,
    Continue = 13,
    Break = 14,
    ElseAfter = 15,
};

// TEX_INST values below this one (VTX_FETCH, VTX_SEMANTIC, MEM) are vertex
// and memory fetches, which are not decoded.
inline constexpr uint32_t firstTextureFetch = 3; // LD

// The OP2 ALU_INST numbers that the readers treat apart from their table row.
enum class Op2Inst : uint32_t
{
    Nop = 26, // takes a unit but makes no IR instruction
};

// What an ALU opcode may run on and what its operands are.
enum class AluOpcodeFlags : uint32_t
{
    Vector = 1,         // may execute on a vector unit (x, y, z, w)
    Transcendental = 2, // may execute on the t unit
    Reduction = 4,      // spans several vector slots
    PredSet = 8,        // sets the predicate
    IntIn = 16,         // sources are signed integers
    IntOut = 32,        // result is a signed integer
    UintIn = 64,        // sources are unsigned integers
    UintOut = 128,      // result is an unsigned integer
    // One result from the x, y, z and w slots of its group (DOT4, DOT4_IEEE,
    // CUBE, MAX4): the IR makes one reduction instruction of those slots.
    GroupReduction = 256,
};

constexpr uint32_t flagBits(AluOpcodeFlags flag)
{
    return static_cast<uint32_t>(flag);
}

constexpr bool hasFlag(uint32_t flags, AluOpcodeFlags flag)
{
    return (flags & flagBits(flag)) != 0;
}

struct AluOpcodeInfo
{
    uint32_t id = 0;      // opcode number, equal to the table key
    uint32_t numSrcs = 0; // source operands, 0 to 3
    uint32_t flags = 0;   // set of AluOpcodeFlags
    const char* name = nullptr;
};

using NameTable = std::map<uint32_t, const char*>;
using AluOpcodeTable = std::map<uint32_t, AluOpcodeInfo>;

// The tables as the instruction set lists them; numbers without an entry are absent.
extern const NameTable cfNames;         // plain CF instructions, CF_INST 0-29
extern const NameTable exportNames;     // export and memory-write CF instructions, 32-40 and 58
extern const NameTable aluCfNames;      // ALU clause CF instructions, 8-15
extern const NameTable texNames;        // fetch instructions, TEX_INST 0-31
extern const AluOpcodeTable op2Opcodes; // two-source form, 0-92 and 96-126
extern const AluOpcodeTable op3Opcodes; // three-source form, 4-26 and 28-30

// The name of `id` in `table`, or null when the number has no entry.
const char* findName(const NameTable& table, uint32_t id);
const char* findName(const NameTable& table, CfInst id);
const char* findName(const NameTable& table, ExportInst id);
const char* findName(const NameTable& table, AluCfInst id);

// The entry of an OP2 or OP3 opcode number. A number without an entry yields an
// entry with 0 sources, no flags and the name "__UNK_OP2(n)__" or "__UNK_OP3(n)__";
// bits beyond the form's ALU_INST field are ignored;
// every returned entry, and its name, lives until the program exits.
const AluOpcodeInfo& findOp2Opcode(uint32_t id);
const AluOpcodeInfo& findOp3Opcode(uint32_t id);

// The entry of the ALU instruction whose second word is `word1`, looked up in
// the table of its form (alu1::form).
const AluOpcodeInfo& findAluOpcode(uint32_t word1);

} // namespace latte
