// Word layouts of the GPU microcode: a reader for every field that the system
// reads, grouped by instruction word, and the codes those fields hold.
#pragma once

#include <cstdint>

namespace latte
{

// Bits first..last of a 32-bit word, bit 0 being the least significant.
struct Field
{
    uint32_t first;
    uint32_t last;

    constexpr uint32_t operator()(uint32_t word) const
    {
        const uint32_t width = last - first + 1;
        const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        return (word >> first) & mask;
    }
};

// The value of a two's-complement field of `width` bits, widened.
constexpr int32_t signExtend(uint32_t value, uint32_t width)
{
    const uint32_t sign = 1u << (width - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

// Every CF slot falls into one of three classes by word 1 bits 28-29.
enum class CfKind
{
    ControlFlow, // 0: plain control flow, opcode in cfNames
    Export,      // 1: export and memory write, opcode in exportNames
    AluClause,   // 2 or 3: ALU clause, opcode in aluCfNames
};

constexpr CfKind cfKind(uint32_t word1)
{
    switch ((word1 >> 28) & 0x3)
    {
    case 0:
        return CfKind::ControlFlow;
    case 1:
        return CfKind::Export;
    default:
        return CfKind::AluClause;
    }
}

// Plain CF instruction (class 0).
namespace cf0
{
inline constexpr Field addr{0, 31};
}
namespace cf1
{
inline constexpr Field popCount{0, 2};
inline constexpr Field cfConst{3, 7};
inline constexpr Field cond{8, 9};
inline constexpr Field count{10, 12}; // fetch clause: instructions minus 1, read as 3 bits
inline constexpr Field endOfProgram{21, 21};
inline constexpr Field cfInst{23, 29};
inline constexpr Field wholeQuadMode{30, 30};
inline constexpr Field barrier{31, 31};
} // namespace cf1

// ALU clause CF instruction (class 2 or 3); it has no END_OF_PROGRAM bit.
namespace aluCf0
{
inline constexpr Field addr{0, 15}; // only the low 16 bits are read
}
namespace aluCf1
{
inline constexpr Field count{18, 24}; // slots of the clause minus 1
inline constexpr Field cfInst{26, 29};
} // namespace aluCf1

// Export and memory-write CF instruction (class 1).
namespace exp0
{
inline constexpr Field arrayBase{0, 12};
inline constexpr Field type{13, 14};
inline constexpr Field rwGpr{15, 21};
inline constexpr Field rwRel{22, 22};
inline constexpr Field indexGpr{23, 29};
inline constexpr Field elemSize{30, 31};
} // namespace exp0
namespace exp1
{
inline constexpr Field selX{0, 2};
inline constexpr Field selY{3, 5};
inline constexpr Field selZ{6, 8};
inline constexpr Field selW{9, 11};
inline constexpr Field burstCount{17, 20};
inline constexpr Field endOfProgram{21, 21};
inline constexpr Field cfInst{23, 29};
inline constexpr Field wholeQuadMode{30, 30};
inline constexpr Field barrier{31, 31};
} // namespace exp1

enum ExportType : uint32_t
{
    ExportPixel = 0,
    ExportPosition = 1,
    ExportParam = 2,
};

// The export CF_INST values that are decoded; the other exports are walked over.
inline constexpr uint32_t cfInstExp = 39;
inline constexpr uint32_t cfInstExpDone = 40;
// The plain CF_INST values that need more than a name.
enum CfInst : uint32_t
{
    CfNop = 0,
    CfTex = 1,
    CfVtx = 2,
    CfVtxTc = 3,
    CfLoopStart = 4,
    CfLoopEnd = 5,
    CfLoopStartDx10 = 6,
    CfLoopStartNoAl = 7,
    CfLoopContinue = 8,
    CfLoopBreak = 9,
    CfJump = 10,
    CfPush = 11,
    CfElse = 13,
    CfPop = 14,
    CfCallFs = 19,
    CfEndProgram = 25,
};

// ALU instruction, word 0 (both forms).
namespace alu0
{
inline constexpr Field src0Sel{0, 8};
inline constexpr Field src0Rel{9, 9};
inline constexpr Field src0Chan{10, 11};
inline constexpr Field src0Neg{12, 12};
inline constexpr Field src1Sel{13, 21};
inline constexpr Field src1Rel{22, 22};
inline constexpr Field src1Chan{23, 24};
inline constexpr Field src1Neg{25, 25};
inline constexpr Field indexMode{26, 28};
inline constexpr Field predSel{29, 30};
inline constexpr Field last{31, 31};
} // namespace alu0

// ALU instruction, word 1: the fields both forms share.
namespace alu1
{
inline constexpr Field form{15, 17}; // all zero: OP2, otherwise OP3
inline constexpr Field bankSwizzle{18, 20};
inline constexpr Field dstGpr{21, 27};
inline constexpr Field dstRel{28, 28};
inline constexpr Field dstChan{29, 30};
inline constexpr Field clamp{31, 31};
} // namespace alu1

// ALU instruction, word 1 of the OP2 form.
namespace op2
{
inline constexpr Field src0Abs{0, 0};
inline constexpr Field src1Abs{1, 1};
inline constexpr Field updateExecuteMask{2, 2};
inline constexpr Field updatePred{3, 3};
inline constexpr Field writeMask{4, 4};
inline constexpr Field omod{5, 6};
inline constexpr Field aluInst{7, 17};
} // namespace op2

// ALU instruction, word 1 of the OP3 form; it always writes its destination.
namespace op3
{
inline constexpr Field src2Sel{0, 8};
inline constexpr Field src2Rel{9, 9};
inline constexpr Field src2Chan{10, 11};
inline constexpr Field src2Neg{12, 12};
inline constexpr Field aluInst{13, 17};
} // namespace op3

constexpr bool isOp3(uint32_t word1)
{
    return alu1::form(word1) != 0;
}

// Fetch instruction, words 0 to 2 (word 3 is not read).
namespace tex0
{
inline constexpr Field texInst{0, 4};
inline constexpr Field bcFracMode{5, 5};
inline constexpr Field fetchWholeQuad{7, 7};
inline constexpr Field resourceId{8, 15};
inline constexpr Field srcGpr{16, 22};
inline constexpr Field srcRel{23, 23};
} // namespace tex0
namespace tex1
{
inline constexpr Field dstGpr{0, 6};
inline constexpr Field dstRel{7, 7};
inline constexpr Field dstSelX{9, 11};
inline constexpr Field dstSelY{12, 14};
inline constexpr Field dstSelZ{15, 17};
inline constexpr Field dstSelW{18, 20};
inline constexpr Field lodBias{21, 27}; // 7-bit two's complement
inline constexpr Field coordTypeX{28, 28};
inline constexpr Field coordTypeY{29, 29};
inline constexpr Field coordTypeZ{30, 30};
inline constexpr Field coordTypeW{31, 31};
} // namespace tex1
namespace tex2
{
inline constexpr Field offsetX{0, 4}; // 5-bit two's complement each
inline constexpr Field offsetY{5, 9};
inline constexpr Field offsetZ{10, 14};
inline constexpr Field samplerId{15, 19};
inline constexpr Field srcSelX{20, 22};
inline constexpr Field srcSelY{23, 25};
inline constexpr Field srcSelZ{26, 28};
inline constexpr Field srcSelW{29, 31};
} // namespace tex2

// TEX_INST values below this one are vertex and memory fetches, which are not decoded.
inline constexpr uint32_t firstTextureFetch = 3;

// Operand selector ranges and codes (SRC0_SEL, SRC1_SEL, SRC2_SEL; 9 bits).
enum SrcSel : uint32_t
{
    SrcGprLast = 127,
    SrcKcacheBank0First = 128,
    SrcKcacheBank0Last = 159,
    SrcKcacheBank1First = 160,
    SrcKcacheBank1Last = 191,
    SrcDouble1Lsw = 244,
    SrcDouble1Msw = 245,
    SrcDouble05Lsw = 246,
    SrcDouble05Msw = 247,
    Src0Float = 248,
    Src1Float = 249,
    Src1Int = 250,
    SrcMinus1Int = 251,
    Src05Float = 252,
    SrcLiteral = 253,
    SrcPreviousVector = 254,
    SrcPreviousScalar = 255,
    SrcConstantFileFirst = 256,
};

// Execution units of an ALU group.
enum AluUnit : uint32_t
{
    UnitX = 0,
    UnitY = 1,
    UnitZ = 2,
    UnitW = 3,
    UnitT = 4,
};

} // namespace latte
