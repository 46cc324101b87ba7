// Word layouts of the GPU microcode: a reader for every field that the system
// reads, grouped by instruction word, and the codes those fields hold.
#pragma once

#include <cstdint>
#include <string_view>

namespace latte
{

// Bits first..last of a 32-bit word, bit 0 being the least significant.
struct Field
{
    uint32_t first;
    uint32_t last;

    constexpr uint32_t width() const { return last - first + 1; }
    constexpr uint32_t mask() const { return width() >= 32 ? 0xFFFFFFFFu : (1u << width()) - 1; }

    constexpr uint32_t operator()(uint32_t word) const { return (word >> first) & mask(); }

    // The inverse of reading: `value` in the field's bits, the bits beyond its
    // width dropped, every other bit of the word clear.
    constexpr uint32_t place(uint32_t value) const { return (value & mask()) << first; }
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
inline constexpr Field kcacheBank0{22, 25};
inline constexpr Field kcacheBank1{26, 29};
inline constexpr Field kcacheMode0{30, 31};
} // namespace aluCf0
namespace aluCf1
{
inline constexpr Field kcacheMode1{0, 1};
inline constexpr Field kcacheAddr0{2, 9};
inline constexpr Field kcacheAddr1{10, 17};
inline constexpr Field count{18, 24}; // slots of the clause minus 1
inline constexpr Field altConst{25, 25};
inline constexpr Field cfInst{26, 29};
inline constexpr Field wholeQuadMode{30, 30};
inline constexpr Field barrier{31, 31};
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
inline constexpr Field sel[4] = {selX, selY, selZ, selW};
inline constexpr Field burstCount{17, 20};
inline constexpr Field endOfProgram{21, 21};
inline constexpr Field cfInst{23, 29};
inline constexpr Field wholeQuadMode{30, 30};
inline constexpr Field barrier{31, 31};
} // namespace exp1

// TYPE of an export; 3 has no meaning.
enum class ExportType : uint32_t
{
    Pixel = 0,
    Position = 1,
    Param = 2,
};

// ARRAY_BASE of a position export counts from this number: 60 is position 0.
inline constexpr uint32_t positionExportBase = 60;

// The component selector codes (exp1::sel, tex1::dstSel, tex2::srcSel); 6
// names nothing.
enum class ComponentSelect : uint32_t
{
    X = 0,
    Y = 1,
    Z = 2,
    W = 3,
    Constant0 = 4,
    Constant1 = 5,
    Masked = 7,
};

// The letter of each component selector code in the texts: '?' for the code
// that names nothing.
inline constexpr std::string_view componentSelectLetters = "xyzw01?_";

// The four fields of one ALU source operand, in whichever word it lives.
struct SourceFields
{
    Field sel;
    Field rel;
    Field chan;
    Field neg;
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
inline constexpr SourceFields src0{src0Sel, src0Rel, src0Chan, src0Neg};
inline constexpr SourceFields src1{src1Sel, src1Rel, src1Chan, src1Neg};
} // namespace alu0

// The register that indexes a relative operand, by INDEX_MODE; 5-7 name nothing.
inline constexpr std::string_view indexModeNames[] = {"AR.x", "AR.y", "AR.z", "AR.w", "AL"};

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
inline constexpr SourceFields src2{src2Sel, src2Rel, src2Chan, src2Neg};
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
inline constexpr Field dstSel[4] = {dstSelX, dstSelY, dstSelZ, dstSelW};
inline constexpr Field coordType[4] = {coordTypeX, coordTypeY, coordTypeZ, coordTypeW}; // 1: normalised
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
inline constexpr Field offset[3] = {offsetX, offsetY, offsetZ};
inline constexpr Field srcSel[4] = {srcSelX, srcSelY, srcSelZ, srcSelW};
} // namespace tex2

// Vertex fetch instruction, words 0 to 2 (word 3 is not read), in a VTX or
// VTX_TC clause. Its destination selectors lie where a texture fetch's do.
namespace vtx0
{
inline constexpr Field vtxInst{0, 4}; // texNames: VTX_FETCH or VTX_SEMANTIC
inline constexpr Field fetchType{5, 6};
inline constexpr Field fetchWholeQuad{7, 7};
inline constexpr Field bufferId{8, 15};
inline constexpr Field srcGpr{16, 22};
inline constexpr Field srcRel{23, 23};
inline constexpr Field srcSelX{24, 25}; // the one index component: x, y, z or w
inline constexpr Field megaFetchCount{26, 31};
} // namespace vtx0
namespace vtx1
{
inline constexpr Field dstGpr{0, 6};
inline constexpr Field dstRel{7, 7};
inline constexpr Field dstSel[4] = {tex1::dstSelX, tex1::dstSelY, tex1::dstSelZ, tex1::dstSelW};
inline constexpr Field useConstFields{21, 21}; // the format comes from the buffer's resource instead
inline constexpr Field dataFormat{22, 27};     // vtxDataFormatNames
inline constexpr Field numFormatAll{28, 29};
inline constexpr Field formatCompAll{30, 30};
inline constexpr Field srfModeAll{31, 31};
} // namespace vtx1
namespace vtx2
{
inline constexpr Field offset{0, 15}; // bytes added to the fetch address
inline constexpr Field endianSwap{16, 17};
inline constexpr Field constBufNoStride{18, 18};
inline constexpr Field megaFetch{19, 19};
} // namespace vtx2

// The operand selector codes (SRC0_SEL, SRC1_SEL, SRC2_SEL; 9 bits): the first
// selector of each range, and the single codes. 192-243 have no meaning.
enum class Selector : uint32_t
{
    Gpr = 0,           // 0-127
    KcacheBank0 = 128, // 128-159
    KcacheBank1 = 160, // 160-191
    Double1Lsw = 244,  // low and high word of the double 1.0
    Double1Msw = 245,
    Double05Lsw = 246, // low and high word of the double 0.5
    Double05Msw = 247,
    Float0 = 248,
    Float1 = 249,
    Int1 = 250,
    IntMinus1 = 251,
    Float05 = 252,
    Literal = 253, // the group's literal word of the operand's channel
    PreviousVector = 254,
    PreviousScalar = 255,
    ConstantFile = 256, // 256-511
};

enum class OperandKind : uint32_t
{
    Gpr,
    KcacheBank0,
    KcacheBank1,
    ConstantFile,
    Literal,
    PreviousVector,
    PreviousScalar,
    InlineConstant, // 244-252
    Unknown,        // 192-243
};

// What a selector names. `index` is the register or constant number within its
// range for Gpr, the kcache banks and ConstantFile; the selector itself otherwise.
struct OperandSelector
{
    OperandKind kind = OperandKind::Unknown;
    uint32_t index = 0;
};

constexpr OperandSelector classifySelector(uint32_t sel)
{
    const auto in = [sel](Selector first, uint32_t count) { return sel - uint32_t(first) < count; };
    const auto from = [sel](OperandKind kind, Selector first) { return OperandSelector{kind, sel - uint32_t(first)}; };
    if (in(Selector::Gpr, 128))
    {
        return from(OperandKind::Gpr, Selector::Gpr);
    }
    if (in(Selector::KcacheBank0, 32))
    {
        return from(OperandKind::KcacheBank0, Selector::KcacheBank0);
    }
    if (in(Selector::KcacheBank1, 32))
    {
        return from(OperandKind::KcacheBank1, Selector::KcacheBank1);
    }
    if (sel >= uint32_t(Selector::ConstantFile))
    {
        return from(OperandKind::ConstantFile, Selector::ConstantFile);
    }
    switch (Selector(sel))
    {
    case Selector::Literal:
        return {OperandKind::Literal, sel};
    case Selector::PreviousVector:
        return {OperandKind::PreviousVector, sel};
    case Selector::PreviousScalar:
        return {OperandKind::PreviousScalar, sel};
    default:
        return {sel >= uint32_t(Selector::Double1Lsw) ? OperandKind::InlineConstant : OperandKind::Unknown, sel};
    }
}

// The 32-bit value of an inline constant that stands for a single number (248-252).
struct InlineConstantValue
{
    bool integer = false; // true: a signed integer, false: a float's bits
    uint32_t bits = 0;
};

// False for the selectors that are not such a constant, the double words included.
constexpr bool inlineConstantValue(uint32_t sel, InlineConstantValue& value)
{
    switch (Selector(sel))
    {
    case Selector::Float0:
        value = {false, 0x00000000};
        return true;
    case Selector::Float1:
        value = {false, 0x3F800000};
        return true;
    case Selector::Int1:
        value = {true, 1};
        return true;
    case Selector::IntMinus1:
        value = {true, 0xFFFFFFFF};
        return true;
    case Selector::Float05:
        value = {false, 0x3F000000};
        return true;
    default:
        return false;
    }
}

// Execution units of an ALU group, in the order of the unit set.
enum class AluUnit : uint32_t
{
    X = 0,
    Y = 1,
    Z = 2,
    W = 3,
    T = 4,
};

} // namespace latte
