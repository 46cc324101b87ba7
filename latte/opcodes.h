// Opcode tables of the GPU microcode: names of CF, export, ALU-clause and fetch
// instructions, and the ALU opcode entries, all looked up by opcode number.
#pragma once

#include "latte/microcode.h"

#include <cstdint>
#include <map>
#include <string_view>

namespace latte
{

// The rows of the CF, export, ALU-clause, ALU and fetch opcode tables:
// enumerator, opcode number, name, then the properties of some tables. The
// enumerations below and the tables (cfNames, exportNames, aluCfNames,
// texNames, op2Opcodes, op3Opcodes) all come from these rows.
// clang-format off

// Plain CF_INST, with the operands its disassembly line shows and whether
// the IR keeps it as an instruction of its own; 30 and 31 have no name. TEX
// opens a fetch clause, which the IR decodes instead; of the others, NOP,
// VTX, VTX_TC, CALL_FS, END_PROGRAM and the waits leave nothing. A plain
// LOOP_BREAK is kept: compiled loops leave through one guarded by a JUMP, and
// without it a loop would have no exit.
#define LATTE_CF_INSTS(X) \
    X(Nop,            0, "NOP",              NameOnly,      false) \
    X(Tex,            1, "TEX",              TexClause,     false) \
    X(Vtx,            2, "VTX",              VertexClause,  false) \
    X(VtxTc,          3, "VTX_TC",           VertexClause,  false) \
    X(LoopStart,      4, "LOOP_START",       LoopStart,     true) \
    X(LoopEnd,        5, "LOOP_END",         LoopEnd,       true) \
    X(LoopStartDx10,  6, "LOOP_START_DX10",  LoopStart,     true) \
    X(LoopStartNoAl,  7, "LOOP_START_NO_AL", LoopStart,     true) \
    X(LoopContinue,   8, "LOOP_CONTINUE",    PopCountAddr,  true) \
    X(LoopBreak,      9, "LOOP_BREAK",       PopCountAddr,  true) \
    X(Jump,          10, "JUMP",             PopCountAddr,  true) \
    X(Push,          11, "PUSH",             PopCountAddr,  true) \
    X(PushElse,      12, "PUSH_ELSE",        PopCountAddr,  true) \
    X(Else,          13, "ELSE",             PopCountAddr,  true) \
    X(Pop,           14, "POP",              PopCountAddr,  true) \
    X(PopJump,       15, "POP_JUMP",         PopCountAddr,  true) \
    X(PopPush,       16, "POP_PUSH",         PopCountAddr,  true) \
    X(PopPushElse,   17, "POP_PUSH_ELSE",    PopCountAddr,  true) \
    X(Call,          18, "CALL",             PopCountAddr,  true) \
    X(CallFs,        19, "CALL_FS",          NameOnly,      false) \
    X(Return,        20, "RETURN",           NameOnly,      true) \
    X(EmitVertex,    21, "EMIT_VERTEX",      NameOnly,      true) \
    X(EmitCutVertex, 22, "EMIT_CUT_VERTEX",  NameOnly,      true) \
    X(CutVertex,     23, "CUT_VERTEX",       NameOnly,      true) \
    X(Kill,          24, "KILL",             PopCountAddr,  true) \
    X(EndProgram,    25, "END_PROGRAM",      NameOnly,      false) \
    X(WaitAck,       26, "WAIT_ACK",         NameOnly,      false) \
    X(TexAck,        27, "TEX_ACK",          NameOnly,      false) \
    X(VtxAck,        28, "VTX_ACK",          NameOnly,      false) \
    X(VtxTcAck,      29, "VTX_TC_ACK",       NameOnly,      false)

// Export and memory-write CF_INST, with whether it is decoded (listed and
// kept in the IR) or only walked over; 41-57 and 59-63 have no name.
#define LATTE_EXPORT_INSTS(X) \
    X(MemStream0,   32, "MEM_STREAM0",   false) \
    X(MemStream1,   33, "MEM_STREAM1",   false) \
    X(MemStream2,   34, "MEM_STREAM2",   false) \
    X(MemStream3,   35, "MEM_STREAM3",   false) \
    X(MemScratch,   36, "MEM_SCRATCH",   false) \
    X(MemReduction, 37, "MEM_REDUCTION", false) \
    X(MemRing,      38, "MEM_RING",      false) \
    X(Exp,          39, "EXP",           true) \
    X(ExpDone,      40, "EXP_DONE",      true) \
    X(MemExport,    58, "MEM_EXPORT",    false)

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

// The ALU opcodes of the two-source form (OP2) and the three-source form
// (OP3): enumerator (the name in CamelCase), ALU_INST, source operands, the
// AluOpcodeFlags it has (V vector, T transcendental, R reduction, G group
// reduction, P predicate set, I/IO/II signed integer in/out/both, U/UO/UU
// unsigned), name. OP2 93-95 have no entry; NOT_INT takes one source and
// ADD_INT may run on the t unit, like the other integer operations. LSHR_INT
// shifts its bits as an unsigned word: zeros come in at the top.
#define LATTE_OP2_INSTS(X) \
    X(Add,                0, 2, V | T,            "ADD") \
    X(Mul,                1, 2, V | T,            "MUL") \
    X(MulIeee,            2, 2, V | T,            "MUL_IEEE") \
    X(Max,                3, 2, V | T,            "MAX") \
    X(Min,                4, 2, V | T,            "MIN") \
    X(MaxDx10,            5, 2, V | T,            "MAX_DX10") \
    X(MinDx10,            6, 2, V | T,            "MIN_DX10") \
    X(Frexp64,            7, 1, V | R,            "FREXP_64") \
    X(Sete,               8, 2, V | T,            "SETE") \
    X(Setgt,              9, 2, V | T,            "SETGT") \
    X(Setge,             10, 2, V | T,            "SETGE") \
    X(Setne,             11, 2, V | T,            "SETNE") \
    X(SeteDx10,          12, 2, V | T | IO,       "SETE_DX10") \
    X(SetgtDx10,         13, 2, V | T | IO,       "SETGT_DX10") \
    X(SetgeDx10,         14, 2, V | T | IO,       "SETGE_DX10") \
    X(SetneDx10,         15, 2, V | T | IO,       "SETNE_DX10") \
    X(Fract,             16, 1, V | T,            "FRACT") \
    X(Trunc,             17, 1, V | T,            "TRUNC") \
    X(Ceil,              18, 1, V | T,            "CEIL") \
    X(Rndne,             19, 1, V | T,            "RNDNE") \
    X(Floor,             20, 1, V | T,            "FLOOR") \
    X(Mova,              21, 1, V             ,   "MOVA") \
    X(MovaFloor,         22, 1, V             ,   "MOVA_FLOOR") \
    X(Add64,             23, 2, V | T,            "ADD_64") \
    X(MovaInt,           24, 1, V | II,           "MOVA_INT") \
    X(Mov,               25, 1, V | T,            "MOV") \
    X(Nop,               26, 0, V | T,            "NOP") \
    X(Mul64,             27, 2, V | R,            "MUL_64") \
    X(Flt64ToFlt32,      28, 1, V | R,            "FLT64_TO_FLT32") \
    X(Flt32ToFlt64,      29, 1, V | R,            "FLT32_TO_FLT64") \
    X(PredSetgtUint,     30, 2, V | T | P | UU,   "PRED_SETGT_UINT") \
    X(PredSetgeUint,     31, 2, V | T | P | UU,   "PRED_SETGE_UINT") \
    X(PredSete,          32, 2, V | T | P,        "PRED_SETE") \
    X(PredSetgt,         33, 2, V | T | P,        "PRED_SETGT") \
    X(PredSetge,         34, 2, V | T | P,        "PRED_SETGE") \
    X(PredSetne,         35, 2, V | T | P,        "PRED_SETNE") \
    X(PredSetInv,        36, 2, V | T | P,        "PRED_SET_INV") \
    X(PredSetPop,        37, 2, V | T | P,        "PRED_SET_POP") \
    X(PredSetClr,        38, 2, V | T | P,        "PRED_SET_CLR") \
    X(PredSetRestore,    39, 2, V | T | P,        "PRED_SET_RESTORE") \
    X(PredSetePush,      40, 2, V | T | P,        "PRED_SETE_PUSH") \
    X(PredSetgtPush,     41, 2, V | T | P,        "PRED_SETGT_PUSH") \
    X(PredSetgePush,     42, 2, V | T | P,        "PRED_SETGE_PUSH") \
    X(PredSetnePush,     43, 2, V | T | P,        "PRED_SETNE_PUSH") \
    X(Kille,             44, 2, V | T,            "KILLE") \
    X(Killgt,            45, 2, V | T,            "KILLGT") \
    X(Killge,            46, 2, V | T,            "KILLGE") \
    X(Killne,            47, 2, V | T,            "KILLNE") \
    X(AndInt,            48, 2, V | T | II,       "AND_INT") \
    X(OrInt,             49, 2, V | T | II,       "OR_INT") \
    X(XorInt,            50, 2, V | T | II,       "XOR_INT") \
    X(NotInt,            51, 1, V | T | II,       "NOT_INT") \
    X(AddInt,            52, 2, V | T | II,       "ADD_INT") \
    X(SubInt,            53, 2, V | T | II,       "SUB_INT") \
    X(MaxInt,            54, 2, V | T | II,       "MAX_INT") \
    X(MinInt,            55, 2, V | T | II,       "MIN_INT") \
    X(MaxUint,           56, 2, V | T | UU,       "MAX_UINT") \
    X(MinUint,           57, 2, V | T | UU,       "MIN_UINT") \
    X(SeteInt,           58, 2, V | T | II,       "SETE_INT") \
    X(SetgtInt,          59, 2, V | T | II,       "SETGT_INT") \
    X(SetgeInt,          60, 2, V | T | II,       "SETGE_INT") \
    X(SetneInt,          61, 2, V | T | II,       "SETNE_INT") \
    X(SetgtUint,         62, 2, V | T | UU,       "SETGT_UINT") \
    X(SetgeUint,         63, 2, V | T | UU,       "SETGE_UINT") \
    X(KillgtUint,        64, 2, V | T | UU,       "KILLGT_UINT") \
    X(KillgeUint,        65, 2, V | T | UU,       "KILLGE_UINT") \
    X(PredSeteInt,       66, 2, V | T | P | II,   "PRED_SETE_INT") \
    X(PredSetgtInt,      67, 2, V | T | P | II,   "PRED_SETGT_INT") \
    X(PredSetgeInt,      68, 2, V | T | P | II,   "PRED_SETGE_INT") \
    X(PredSetneInt,      69, 2, V | T | P | II,   "PRED_SETNE_INT") \
    X(KilleInt,          70, 2, V | T | II,       "KILLE_INT") \
    X(KillgtInt,         71, 2, V | T | II,       "KILLGT_INT") \
    X(KillgeInt,         72, 2, V | T | II,       "KILLGE_INT") \
    X(KillneInt,         73, 2, V | T | II,       "KILLNE_INT") \
    X(PredSetePushInt,   74, 2, V | T | P | II,   "PRED_SETE_PUSH_INT") \
    X(PredSetgtPushInt,  75, 2, V | T | P | II,   "PRED_SETGT_PUSH_INT") \
    X(PredSetgePushInt,  76, 2, V | T | P | II,   "PRED_SETGE_PUSH_INT") \
    X(PredSetnePushInt,  77, 2, V | T | P | II,   "PRED_SETNE_PUSH_INT") \
    X(PredSetltPushInt,  78, 2, V | T | P | II,   "PRED_SETLT_PUSH_INT") \
    X(PredSetlePushInt,  79, 2, V | T | P | II,   "PRED_SETLE_PUSH_INT") \
    X(Dot4,              80, 2, V | R | G,        "DOT4") \
    X(Dot4Ieee,          81, 2, V | R | G,        "DOT4_IEEE") \
    X(Cube,              82, 2, V | R | G,        "CUBE") \
    X(Max4,              83, 2, V | R | G,        "MAX4") \
    X(GroupBarrier,      84, 2, V | T,            "GROUP_BARRIER") \
    X(GroupSeqBegin,     85, 2, V | T,            "GROUP_SEQ_BEGIN") \
    X(GroupSeqEnd,       86, 2, V | T,            "GROUP_SEQ_END") \
    X(SetMode,           87, 0, V | T,            "SET_MODE") \
    X(SetCfIdx0,         88, 0, V | T,            "SET_CF_IDX0") \
    X(SetCfIdx1,         89, 0, V | T,            "SET_CF_IDX1") \
    X(SetLdsSize,        90, 2, V | T,            "SET_LDS_SIZE") \
    X(MulInt24,          91, 2, V | T,            "MUL_INT24") \
    X(MulhiInt24,        92, 2, V | T,            "MULHI_INT24") \
    X(MovaGprInt,        96, 2, V | II,           "MOVA_GPR_INT") \
    X(ExpIeee,           97, 1, T             ,   "EXP_IEEE") \
    X(LogClamped,        98, 1, T             ,   "LOG_CLAMPED") \
    X(LogIeee,           99, 1, T             ,   "LOG_IEEE") \
    X(RecipClamped,     100, 1, T             ,   "RECIP_CLAMPED") \
    X(RecipFf,          101, 1, T             ,   "RECIP_FF") \
    X(RecipIeee,        102, 1, T             ,   "RECIP_IEEE") \
    X(RecipsqrtClamped, 103, 1, T             ,   "RECIPSQRT_CLAMPED") \
    X(RecipsqrtFf,      104, 1, T             ,   "RECIPSQRT_FF") \
    X(RecipsqrtIeee,    105, 1, T             ,   "RECIPSQRT_IEEE") \
    X(SqrtIeee,         106, 1, T             ,   "SQRT_IEEE") \
    X(FltToInt,         107, 1, T | IO,           "FLT_TO_INT") \
    X(IntToFlt,         108, 1, T | I,            "INT_TO_FLT") \
    X(UintToFlt,        109, 1, T | U,            "UINT_TO_FLT") \
    X(Sin,              110, 1, T             ,   "SIN") \
    X(Cos,              111, 1, T             ,   "COS") \
    X(AshrInt,          112, 2, V | T | II,       "ASHR_INT") \
    X(LshrInt,          113, 2, V | T | UU,       "LSHR_INT") \
    X(LshlInt,          114, 2, V | T | II,       "LSHL_INT") \
    X(MulloInt,         115, 2, T | II,           "MULLO_INT") \
    X(MulhiInt,         116, 2, T | II,           "MULHI_INT") \
    X(MulloUint,        117, 2, T | UU,           "MULLO_UINT") \
    X(MulhiUint,        118, 2, T | UU,           "MULHI_UINT") \
    X(RecipInt,         119, 1, T | II,           "RECIP_INT") \
    X(RecipUint,        120, 1, T | UU,           "RECIP_UINT") \
    X(FltToUint,        121, 1, T | UO,           "FLT_TO_UINT") \
    X(Ldexp64,          122, 2, V | R,            "LDEXP_64") \
    X(Fract64,          123, 1, V | R,            "FRACT_64") \
    X(PredSetgt64,      124, 2, V | R | P,        "PRED_SETGT_64") \
    X(PredSete64,       125, 2, V | R | P,        "PRED_SETE_64") \
    X(PredSetge64,      126, 2, V | R | P,        "PRED_SETGE_64")

// OP3: 27 has no entry; 0-3 cannot be encoded.
#define LATTE_OP3_INSTS(X) \
    X(BfeUint,        4, 3, V | T | UU,       "BFE_UINT") \
    X(BfeInt,         5, 3, V | T | II,       "BFE_INT") \
    X(BfiInt,         6, 3, V | T | II,       "BFI_INT") \
    X(Fma,            7, 3, V | T,            "FMA") \
    X(Muladd64,       8, 3, V | R,            "MULADD_64") \
    X(Muladd64M2,     9, 3, V | R,            "MULADD_64_M2") \
    X(Muladd64M4,    10, 3, V | R,            "MULADD_64_M4") \
    X(Muladd64D2,    11, 3, V | R,            "MULADD_64_D2") \
    X(MulLit,        12, 3, T         ,       "MUL_LIT") \
    X(MulLitM2,      13, 3, T         ,       "MUL_LIT_M2") \
    X(MulLitM4,      14, 3, T         ,       "MUL_LIT_M4") \
    X(MulLitD2,      15, 3, T         ,       "MUL_LIT_D2") \
    X(Muladd,        16, 3, V | T,            "MULADD") \
    X(MuladdM2,      17, 3, V | T,            "MULADD_M2") \
    X(MuladdM4,      18, 3, V | T,            "MULADD_M4") \
    X(MuladdD2,      19, 3, V | T,            "MULADD_D2") \
    X(MuladdIeee,    20, 3, V | T,            "MULADD_IEEE") \
    X(MuladdIeeeM2,  21, 3, V | T,            "MULADD_IEEE_M2") \
    X(MuladdIeeeM4,  22, 3, V | T,            "MULADD_IEEE_M4") \
    X(MuladdIeeeD2,  23, 3, V | T,            "MULADD_IEEE_D2") \
    X(Cnde,          24, 3, V | T,            "CNDE") \
    X(Cndgt,         25, 3, V | T,            "CNDGT") \
    X(Cndge,         26, 3, V | T,            "CNDGE") \
    X(CndeInt,       28, 3, V | T | I,        "CNDE_INT") \
    X(CndgtInt,      29, 3, V | T | I,        "CNDGT_INT") \
    X(CndgeInt,      30, 3, V | T | I,        "CNDGE_INT")

// DATA_FORMAT of a vertex fetch: the layout of one element in the buffer.
// 4, 33 and 36 are reserved; the block-compressed formats from 49 up cannot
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
    X(F1Reversed,      38, "FMT_1_REVERSED") \
    X(GbGr,            39, "FMT_GB_GR") \
    X(BgRg,            40, "FMT_BG_RG") \
    X(F32As8,          41, "FMT_32_AS_8") \
    X(F32As8_8,        42, "FMT_32_AS_8_8") \
    X(F5_9_9_9SharedExp, 43, "FMT_5_9_9_9_SHAREDEXP") \
    X(F8_8_8,          44, "FMT_8_8_8") \
    X(F16_16_16,       45, "FMT_16_16_16") \
    X(F16_16_16Float,  46, "FMT_16_16_16_FLOAT") \
    X(F32_32_32,       47, "FMT_32_32_32") \
    X(F32_32_32Float,  48, "FMT_32_32_32_FLOAT")

// clang-format on

#define LATTE_OPCODE_ENUMERATOR(name, id, text, ...) name = (id),
#define LATTE_ALU_OPCODE_ENUMERATOR(name, id, sources, flags, text) name = (id),
enum class CfInst : uint32_t
{
    LATTE_CF_INSTS(LATTE_OPCODE_ENUMERATOR)
};
enum class ExportInst : uint32_t
{
    LATTE_EXPORT_INSTS(LATTE_OPCODE_ENUMERATOR)
};
enum class Op2Inst : uint32_t
{
    LATTE_OP2_INSTS(LATTE_ALU_OPCODE_ENUMERATOR)
};
enum class Op3Inst : uint32_t
{
    LATTE_OP3_INSTS(LATTE_ALU_OPCODE_ENUMERATOR)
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
#undef LATTE_ALU_OPCODE_ENUMERATOR
#undef LATTE_OPCODE_ENUMERATOR

// TEX_INST values below LD (VTX_FETCH, VTX_SEMANTIC, MEM) are vertex and
// memory fetches, which are not decoded.
inline constexpr uint32_t firstTextureFetch = static_cast<uint32_t>(TexInst::Ld);

// What the disassembly line of a plain CF instruction shows after its name,
// which is also how it nests.
enum class CfOperands : uint32_t
{
    NameOnly,
    TexClause,    // the clause's ADDR and CNT, then its texture fetches
    VertexClause, // the clause's ADDR and CNT, then its vertex fetches
    LoopStart,    // FAIL_JUMP_ADDR; opens a loop
    LoopEnd,      // PASS_JUMP_ADDR; closes a loop
    PopCountAddr, // POP_CNT and ADDR
};

// The row of a plain CF instruction.
struct CfInstInfo
{
    const char* name = nullptr;
    CfOperands operands = CfOperands::NameOnly;
    bool keptInIr = false; // the IR makes an instruction of it
};

// The row of plain CF_INST `id`, or null when the number has no entry.
const CfInstInfo* findCfInst(uint32_t id);

// Whether export CF_INST `id` is decoded (EXP, EXP_DONE) rather than walked over.
bool decodesExport(uint32_t id);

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
extern const NameTable vtxDataFormatNames; // vertex fetch DATA_FORMAT, 0-48 with holes
extern const AluOpcodeTable op2Opcodes;    // two-source form, 0-92 and 96-126
extern const AluOpcodeTable op3Opcodes;    // three-source form, 4-26 and 28-30

// The name of `id` in `table`, or null when the number has no entry.
const char* findName(const NameTable& table, uint32_t id);
const char* findName(const NameTable& table, CfInst id);
const char* findName(const NameTable& table, ExportInst id);
const char* findName(const NameTable& table, AluCfInst id);
const char* findName(const NameTable& table, TexInst id);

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
const AluOpcodeInfo& findOpcode(Op2Inst id);
const AluOpcodeInfo& findOpcode(Op3Inst id);

// The entry of the ALU instruction whose second word is `word1`, looked up in
// the table of its form (alu1::form).
const AluOpcodeInfo& findAluOpcode(uint32_t word1);

} // namespace latte
