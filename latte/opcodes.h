// Opcode tables of the GPU microcode: names of CF, export, ALU-clause and fetch
// instructions, and the ALU opcode entries, all looked up by opcode number.
#pragma once

#include "latte/microcode.h"

#include <cstdint>
#include <map>
#include <string_view>

namespace latte
{

// The rows of the CF, export, ALU-clause and fetch opcode tables: enumerator,
// opcode number, name. The enumerations below and the name tables (cfNames,
// exportNames, aluCfNames, texNames) both come from these rows.
// clang-format off

// Plain CF_INST; 30 and 31 have no name.
#define LATTE_CF_INSTS(X) \
    X(Nop,            0, "NOP") \
    X(Tex,            1, "TEX") \
    X(Vtx,            2, "VTX") \
    X(VtxTc,          3, "VTX_TC") \
    X(LoopStart,      4, "LOOP_START") \
    X(LoopEnd,        5, "LOOP_END") \
    X(LoopStartDx10,  6, "LOOP_START_DX10") \
    X(LoopStartNoAl,  7, "LOOP_START_NO_AL") \
    X(LoopContinue,   8, "LOOP_CONTINUE") \
    X(LoopBreak,      9, "LOOP_BREAK") \
    X(Jump,          10, "JUMP") \
    X(Push,          11, "PUSH") \
    X(PushElse,      12, "PUSH_ELSE") \
    X(Else,          13, "ELSE") \
    X(Pop,           14, "POP") \
    X(PopJump,       15, "POP_JUMP") \
    X(PopPush,       16, "POP_PUSH") \
    X(PopPushElse,   17, "POP_PUSH_ELSE") \
    X(Call,          18, "CALL") \
    X(CallFs,        19, "CALL_FS") \
    X(Return,        20, "RETURN") \
    X(EmitVertex,    21, "EMIT_VERTEX") \
    X(EmitCutVertex, 22, "EMIT_CUT_VERTEX") \
    X(CutVertex,     23, "CUT_VERTEX") \
    X(Kill,          24, "KILL") \
    X(EndProgram,    25, "END_PROGRAM") \
    X(WaitAck,       26, "WAIT_ACK") \
    X(TexAck,        27, "TEX_ACK") \
    X(VtxAck,        28, "VTX_ACK") \
    X(VtxTcAck,      29, "VTX_TC_ACK")

// Export and memory-write CF_INST; 41-57 and 59-63 have no name. Of these
// only EXP and EXP_DONE are decoded, the others are walked over.
#define LATTE_EXPORT_INSTS(X) \
    X(MemStream0,   32, "MEM_STREAM0") \
    X(MemStream1,   33, "MEM_STREAM1") \
    X(MemStream2,   34, "MEM_STREAM2") \
    X(MemStream3,   35, "MEM_STREAM3") \
    X(MemScratch,   36, "MEM_SCRATCH") \
    X(MemReduction, 37, "MEM_REDUCTION") \
    X(MemRing,      38, "MEM_RING") \
    X(Exp,          39, "EXP") \
    X(ExpDone,      40, "EXP_DONE") \
    X(MemExport,    58, "MEM_EXPORT")

// ALU clause CF_INST.
#define LATTE_ALU_CF_INSTS(X) \
    X(Alu,         8, "ALU") \
    X(PushBefore,  9, "ALU_PUSH_BEFORE") \
    X(PopAfter,   10, "ALU_POP_AFTER") \
    X(Pop2After,  11, "ALU_POP2_AFTER") \
    X(Ext,        12, "ALU_EXT") \
    X(Continue,   13, "ALU_CONTINUE") \
    X(Break,      14, "ALU_BREAK") \
    X(ElseAfter,  15, "ALU_ELSE_AFTER")

// Fetch TEX_INST.
#define LATTE_TEX_INSTS(X) \
    X(VtxFetch,         0, "VTX_FETCH") \
    X(VtxSemantic,      1, "VTX_SEMANTIC") \
    X(Mem,              2, "MEM") \
    X(Ld,               3, "LD") \
    X(GetTextureInfo,   4, "GET_TEXTURE_INFO") \
    X(GetSampleInfo,    5, "GET_SAMPLE_INFO") \
    X(GetCompTexLod,    6, "GET_COMP_TEX_LOD") \
    X(GetGradientsH,    7, "GET_GRADIENTS_H") \
    X(GetGradientsV,    8, "GET_GRADIENTS_V") \
    X(GetLerp,          9, "GET_LERP") \
    X(KeepGradients,   10, "KEEP_GRADIENTS") \
    X(SetGradientsH,   11, "SET_GRADIENTS_H") \
    X(SetGradientsV,   12, "SET_GRADIENTS_V") \
    X(Pass,            13, "PASS") \
    X(SetCubemapIndex, 14, "SET_CUBEMAP_INDEX") \
    X(Fetch4,          15, "FETCH4") \
    X(Sample,          16, "SAMPLE") \
    X(SampleL,         17, "SAMPLE_L") \
    X(SampleLb,        18, "SAMPLE_LB") \
    X(SampleLz,        19, "SAMPLE_LZ") \
    X(SampleG,         20, "SAMPLE_G") \
    X(SampleGL,        21, "SAMPLE_G_L") \
    X(SampleGLb,       22, "SAMPLE_G_LB") \
    X(SampleGLz,       23, "SAMPLE_G_LZ") \
    X(SampleC,         24, "SAMPLE_C") \
    X(SampleCL,        25, "SAMPLE_C_L") \
    X(SampleCLb,       26, "SAMPLE_C_LB") \
    X(SampleCLz,       27, "SAMPLE_C_LZ") \
    X(SampleCG,        28, "SAMPLE_C_G") \
    X(SampleCGL,       29, "SAMPLE_C_G_L") \
    X(SampleCGLb,      30, "SAMPLE_C_G_LB") \
    X(SampleCGLz,      31, "SAMPLE_C_G_LZ")

// DATA_FORMAT of a vertex fetch: the layout of one element in the buffer.
// 4, 33 and 36 are reserved; the block-compressed formats from 48 up cannot
// be fetched as vertices and have no entry.
#define LATTE_VTX_DATA_FORMATS(X) \
    X(Invalid,          0, "FMT_INVALID") \
    X(F8,               1, "FMT_8") \
    X(F4_4,             2, "FMT_4_4") \
    X(F3_3_2,           3, "FMT_3_3_2") \
    X(F16,              5, "FMT_16") \
    X(F16Float,         6, "FMT_16_FLOAT") \
    X(F8_8,             7, "FMT_8_8") \
    X(F5_6_5,           8, "FMT_5_6_5") \
    X(F6_5_5,           9, "FMT_6_5_5") \
    X(F1_5_5_5,        10, "FMT_1_5_5_5") \
    X(F4_4_4_4,        11, "FMT_4_4_4_4") \
    X(F5_5_5_1,        12, "FMT_5_5_5_1") \
    X(F32,             13, "FMT_32") \
    X(F32Float,        14, "FMT_32_FLOAT") \
    X(F16_16,          15, "FMT_16_16") \
    X(F16_16Float,     16, "FMT_16_16_FLOAT") \
    X(F8_24,           17, "FMT_8_24") \
    X(F8_24Float,      18, "FMT_8_24_FLOAT") \
    X(F24_8,           19, "FMT_24_8") \
    X(F24_8Float,      20, "FMT_24_8_FLOAT") \
    X(F10_11_11,       21, "FMT_10_11_11") \
    X(F10_11_11Float,  22, "FMT_10_11_11_FLOAT") \
    X(F11_11_10,       23, "FMT_11_11_10") \
    X(F11_11_10Float,  24, "FMT_11_11_10_FLOAT") \
    X(F2_10_10_10,     25, "FMT_2_10_10_10") \
    X(F8_8_8_8,        26, "FMT_8_8_8_8") \
    X(F10_10_10_2,     27, "FMT_10_10_10_2") \
    X(X24_8_32Float,   28, "FMT_X24_8_32_FLOAT") \
    X(F32_32,          29, "FMT_32_32") \
    X(F32_32Float,     30, "FMT_32_32_FLOAT") \
    X(F16_16_16_16,    31, "FMT_16_16_16_16") \
    X(F16_16_16_16Float, 32, "FMT_16_16_16_16_FLOAT") \
    X(F32_32_32_32,    34, "FMT_32_32_32_32") \
    X(F32_32_32_32Float, 35, "FMT_32_32_32_32_FLOAT") \
    X(F1,              37, "FMT_1") \
    X(GbGr,            38, "FMT_GB_GR") \
    X(BgRg,            39, "FMT_BG_RG") \
    X(F32As8,          40, "FMT_32_AS_8") \
    X(F32As8_8,        41, "FMT_32_AS_8_8") \
    X(F5_9_9_9SharedExp, 42, "FMT_5_9_9_9_SHAREDEXP") \
    X(F8_8_8,          43, "FMT_8_8_8") \
    X(F16_16_16,       44, "FMT_16_16_16") \
    X(F16_16_16Float,  45, "FMT_16_16_16_FLOAT") \
    X(F32_32_32,       46, "FMT_32_32_32") \
    X(F32_32_32Float,  47, "FMT_32_32_32_FLOAT")

// clang-format on

#define LATTE_OPCODE_ENUMERATOR(name, id, text) name = (id),
enum class CfInst : uint32_t
{
    LATTE_CF_INSTS(LATTE_OPCODE_ENUMERATOR)
};
enum class ExportInst : uint32_t
{
    LATTE_EXPORT_INSTS(LATTE_OPCODE_ENUMERATOR)
};
enum class AluCfInst : uint32_t
{
    LATTE_ALU_CF_INSTS(LATTE_OPCODE_ENUMERATOR)
};
enum class TexInst : uint32_t
{
    LATTE_TEX_INSTS(LATTE_OPCODE_ENUMERATOR)
};
enum class VtxDataFormat : uint32_t
{
    LATTE_VTX_DATA_FORMATS(LATTE_OPCODE_ENUMERATOR)
};
#undef LATTE_OPCODE_ENUMERATOR

// TEX_INST values below LD (VTX_FETCH, VTX_SEMANTIC, MEM) are vertex and
// memory fetches, which are not decoded.
inline constexpr uint32_t firstTextureFetch = static_cast<uint32_t>(TexInst::Ld);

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
extern const NameTable cfNames;            // plain CF instructions, CF_INST 0-29
extern const NameTable exportNames;        // export and memory-write CF instructions, 32-40 and 58
extern const NameTable aluCfNames;         // ALU clause CF instructions, 8-15
extern const NameTable texNames;           // fetch instructions, TEX_INST 0-31
extern const NameTable vtxDataFormatNames; // vertex fetch DATA_FORMAT, 0-47 with holes
extern const AluOpcodeTable op2Opcodes;    // two-source form, 0-92 and 96-126
extern const AluOpcodeTable op3Opcodes;    // three-source form, 4-26 and 28-30

// The name of `id` in `table`, or null when the number has no entry.
const char* findName(const NameTable& table, uint32_t id);
const char* findName(const NameTable& table, CfInst id);
const char* findName(const NameTable& table, ExportInst id);
const char* findName(const NameTable& table, AluCfInst id);

// The number of the opcode named `name` in `table`. The names a program asks
// for are its own constants, so a name the table does not hold is a mistake
// in the program: it stops with a message that names it.
uint32_t opcodeId(const NameTable& table, std::string_view name);
uint32_t opcodeId(const AluOpcodeTable& table, std::string_view name);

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
