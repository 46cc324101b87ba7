// The decoded instructions of a shader program: one object per CF instruction,
// ALU instruction (or group of reduction slots), fetch instruction and export.
// Consumers switch on `type`; the destructor is the only virtual member, so
// that the shader can release every instruction through the base.
#pragma once

#include "latte/microcode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace latte::shadir
{

// Memory from the per-thread free lists of instruction_pool.cpp, which the
// instructions and the blocks of each program take and give back.
void* poolAllocate(size_t size);
void poolRelease(void* memory, size_t size);

enum class InstructionType : uint32_t
{
    Cf = 0,
    Alu = 1,
    Tex = 2,
    Export = 3,
    AluReduction = 4,
};

struct Instruction
{
    InstructionType type;
    const char* name = nullptr; // static text from the opcode tables, not owned
    int32_t cfPC = -1;          // CF slot that produced the instruction
    int32_t groupPC = -1;       // ALU group or fetch number; -1 outside groups

    explicit Instruction(InstructionType instructionType) : type(instructionType) {}
    Instruction(const Instruction&) = delete;
    Instruction& operator=(const Instruction&) = delete;
    virtual ~Instruction() = default;

    // Each program makes and releases one object per instruction, and the
    // next program needs as many again: a free list per size hands back the
    // memory the last one released instead of the general heap.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);
};

// A plain CF instruction, or one the builder inserts for an ALU clause variant.
struct CfInstruction : Instruction
{
    int32_t id = 0;    // CF_INST
    uint32_t addr = 0; // the whole of word 0; 0 when inserted
    uint8_t popCount = 0;
    uint8_t cfConst = 0;
    int32_t cond = 0;
    // Made by the builder for an ALU clause variant rather than decoded from
    // a CF slot; only an inserted LOOP_BREAK takes the predicate before it.
    bool inserted = false;

    CfInstruction() : Instruction(InstructionType::Cf) {}
};

using latte::ExportType;

struct ExportInstruction : Instruction
{
    int32_t id = 0; // 39 EXP or 40 EXP_DONE
    uint8_t rwGpr = 0;
    std::array<int32_t, 4> srcSel{}; // ComponentSelect codes
    int32_t arrayBase = 0;           // position exports count from 0
    ExportType exportType = ExportType::Pixel;
    int32_t elemSize = 0;
    int32_t indexGpr = 0;
    bool wholeQuadMode = false;
    bool barrier = false;

    ExportInstruction() : Instruction(InstructionType::Export) {}
};

struct TexInstruction : Instruction
{
    int32_t id = 0; // TEX_INST
    bool bcFracMode = false;
    bool fetchWholeQuad = false;
    uint8_t resourceId = 0;
    uint8_t samplerId = 0;
    int8_t lodBias = 0;
    uint8_t srcGpr = 0;
    std::array<int32_t, 4> srcSel{0, 1, 2, 3};
    uint8_t dstGpr = 0;
    std::array<int32_t, 4> dstSel{0, 1, 2, 3}; // ComponentSelect codes
    std::array<bool, 4> coordType{};           // true: normalised
    std::array<int8_t, 3> offset{};
    // A VTX_FETCH of a vertex clause (`id` 0): `resourceId` is its buffer,
    // `srcSel[0]` the index's channel, and these its byte offset and format.
    uint32_t fetchOffset = 0;
    uint32_t dataFormat = 0;

    TexInstruction() : Instruction(InstructionType::Tex) {}
};

enum class ValueType : uint32_t
{
    Float = 0,
    Int = 1,
    Uint = 2,
};

enum class AluSourceKind : uint32_t
{
    Gpr,
    KcacheBank0,
    KcacheBank1,
    FloatConstant,
    IntConstant,
    PreviousVector, // PV; `sel` is the group that produced it
    PreviousScalar, // PS; `sel` is the group that produced it
    ConstantFile,
    Unknown, // selectors 192-247, which name no operand; `sel` is the selector
};

struct AluSource
{
    AluSourceKind kind = AluSourceKind::Gpr;
    ValueType valueType = ValueType::Float;
    int32_t sel = 0;
    bool neg = false;
    bool abs = false;
    bool rel = false;
    int32_t indexMode = 0; // 0-3 AR.x..AR.w, 4 AL
    int32_t chan = 4;      // 4 until decoded
    uint32_t value = 0;    // raw bits of a constant
    // A FloatConstant read from the group's literal words rather than an
    // inline constant; its bits may be an integer, as `valueType` says.
    bool literal = false;
    // A KcacheBank0 or KcacheBank1 read: the constant buffer its clause
    // locked into the bank and the line of that buffer that `sel` names (the
    // lock's first line plus `sel`), to which a lock in loop-index mode adds AL.
    uint32_t constantBuffer = 0;
    uint32_t constantLine = 0;
    bool constantLoopIndex = false;
};

enum class AluEncoding : uint32_t
{
    Op2 = 0,
    Op3 = 1,
};

struct AluInstruction : Instruction
{
    int32_t id = 0;   // key of op2Opcodes or op3Opcodes, by `encoding`
    int32_t unit = 0; // 0-3 x..w, 4 t
    AluEncoding encoding = AluEncoding::Op2;
    uint32_t numSrcs = 0;
    std::array<AluSource, 3> srcs{};
    int32_t dstGpr = 0;
    int32_t dstChan = 4;
    // A relative destination adds the index register of `dstIndexMode` to
    // `dstGpr`, as a relative source does.
    bool dstRel = false;
    int32_t dstIndexMode = 0; // 0-3 AR.x..AR.w, 4 AL
    bool clamp = false;
    ValueType dstType = ValueType::Float;
    int32_t predSel = 0;
    int32_t omod = 0; // 0 none, 1 times 2, 2 times 4, 3 divided by 2
    bool updateExecuteMask = false;
    bool updatePred = false;
    bool writeMask = true;
    bool inReduction = false;

    AluInstruction() : Instruction(InstructionType::Alu) {}
};

// The vector slots of one group that together compute DOT4, DOT4_IEEE, CUBE or
// MAX4. It owns its members, which are in no other list.
struct AluReductionInstruction : Instruction
{
    int32_t id = 0;
    std::array<std::unique_ptr<AluInstruction>, 4> units; // x, y, z, w; a slot may be empty

    AluReductionInstruction() : Instruction(InstructionType::AluReduction) {}
};

} // namespace latte::shadir
