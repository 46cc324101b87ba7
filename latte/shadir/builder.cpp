// The IR builder: walks the CF program and decodes every ALU clause, fetch
// clause and export it meets straight from the raw words.
#include "latte/shadir/builder.h"

#include "latte/microcode.h"
#include "latte/opcodes.h"
#include "latte/shadir/structure.h"
#include "latte/walk.h"

#include <algorithm>

namespace latte::shadir
{
namespace
{

// ALU clause CF_INST values whose implied flow the builder makes explicit.
enum AluCfInst : uint32_t
{
    AluPushBefore = 9,
    AluPopAfter = 10,
    AluPop2After = 11,
    AluContinue = 13,
    AluBreak = 14,
    AluElseAfter = 15,
};

inline constexpr uint32_t op2Nop = 26;
inline constexpr uint32_t firstReductionOpcode = 80; // DOT4, DOT4_IEEE, CUBE, MAX4
inline constexpr uint32_t lastReductionOpcode = 83;
inline constexpr int32_t positionArrayBase = 60;

struct IrBuilder
{
    Program program;
    int32_t cfPC = 0;
    int32_t groupPC = 0;
    Shader& shader;
};

// Plain CF instructions that become IR instructions of their own. TEX opens a
// fetch clause; NOP, VTX, VTX_TC, CALL_FS, END_PROGRAM and everything from 25
// up leave nothing. A plain LOOP_BREAK is kept: compiled loops leave through
// one guarded by a JUMP, and without it a loop would have no exit.
bool keepsCfInstruction(uint32_t id)
{
    return (id >= CfLoopStart && id <= CfLoopBreak) || (id >= CfJump && id <= 18) || (id >= 20 && id <= 24);
}

void insertCf(IrBuilder& builder, uint32_t id, uint8_t popCount)
{
    auto cf = std::make_unique<CfInstruction>();
    cf->id = static_cast<int32_t>(id);
    cf->name = findName(cfNames, id);
    cf->cfPC = builder.cfPC;
    cf->popCount = popCount;
    cf->inserted = true;
    builder.shader.code.push_back(std::move(cf));
}

void decodeCf(IrBuilder& builder, const Slot& slot)
{
    const uint32_t id = cf1::cfInst(slot.word1);
    auto cf = std::make_unique<CfInstruction>();
    cf->id = static_cast<int32_t>(id);
    cf->name = findName(cfNames, id);
    cf->cfPC = builder.cfPC;
    cf->addr = cf0::addr(slot.word0);
    cf->popCount = static_cast<uint8_t>(cf1::popCount(slot.word1));
    cf->cfConst = static_cast<uint8_t>(cf1::cfConst(slot.word1));
    cf->cond = static_cast<int32_t>(cf1::cond(slot.word1));
    builder.shader.code.push_back(std::move(cf));
}

void decodeExport(IrBuilder& builder, const Slot& slot)
{
    const uint32_t id = exp1::cfInst(slot.word1);
    auto exp = std::make_unique<ExportInstruction>();
    exp->id = static_cast<int32_t>(id);
    exp->name = findName(exportNames, id);
    exp->cfPC = builder.cfPC;
    exp->arrayBase = static_cast<int32_t>(exp0::arrayBase(slot.word0));
    exp->exportType = static_cast<ExportType>(exp0::type(slot.word0));
    exp->rwGpr = static_cast<uint8_t>(exp0::rwGpr(slot.word0));
    exp->indexGpr = static_cast<int32_t>(exp0::indexGpr(slot.word0));
    exp->elemSize = static_cast<int32_t>(exp0::elemSize(slot.word0));
    exp->srcSel = {static_cast<int32_t>(exp1::selX(slot.word1)), static_cast<int32_t>(exp1::selY(slot.word1)),
                   static_cast<int32_t>(exp1::selZ(slot.word1)), static_cast<int32_t>(exp1::selW(slot.word1))};
    exp->wholeQuadMode = exp1::wholeQuadMode(slot.word1) != 0;
    exp->barrier = exp1::barrier(slot.word1) != 0;
    if (exp->exportType == ExportType::Position)
    {
        exp->arrayBase -= positionArrayBase;
    }
    builder.shader.code.push_back(std::move(exp));
}

void decodeFetchClause(IrBuilder& builder, const Slot& slot)
{
    const FetchClause clause = fetchClause(slot);
    for (uint32_t index = 0; index <= clause.count; ++index, ++builder.groupPC)
    {
        FetchWords words;
        if (!readFetch(builder.program, clause, index, words))
        {
            continue;
        }
        const uint32_t id = tex0::texInst(words.word0);
        if (id < firstTextureFetch)
        {
            continue;
        }
        auto tex = std::make_unique<TexInstruction>();
        tex->id = static_cast<int32_t>(id);
        tex->name = findName(texNames, id);
        tex->cfPC = builder.cfPC;
        tex->groupPC = builder.groupPC;
        tex->bcFracMode = tex0::bcFracMode(words.word0) != 0;
        tex->fetchWholeQuad = tex0::fetchWholeQuad(words.word0) != 0;
        tex->resourceId = static_cast<uint8_t>(tex0::resourceId(words.word0));
        tex->srcGpr = static_cast<uint8_t>(tex0::srcGpr(words.word0));
        tex->dstGpr = static_cast<uint8_t>(tex1::dstGpr(words.word1));
        tex->dstSel = {
            static_cast<int32_t>(tex1::dstSelX(words.word1)), static_cast<int32_t>(tex1::dstSelY(words.word1)),
            static_cast<int32_t>(tex1::dstSelZ(words.word1)), static_cast<int32_t>(tex1::dstSelW(words.word1))};
        tex->lodBias = static_cast<int8_t>(signExtend(tex1::lodBias(words.word1), 7));
        tex->coordType = {tex1::coordTypeX(words.word1) != 0, tex1::coordTypeY(words.word1) != 0,
                          tex1::coordTypeZ(words.word1) != 0, tex1::coordTypeW(words.word1) != 0};
        tex->offset = {static_cast<int8_t>(signExtend(tex2::offsetX(words.word2), 5)),
                       static_cast<int8_t>(signExtend(tex2::offsetY(words.word2), 5)),
                       static_cast<int8_t>(signExtend(tex2::offsetZ(words.word2), 5))};
        tex->samplerId = static_cast<uint8_t>(tex2::samplerId(words.word2));
        tex->srcSel = {
            static_cast<int32_t>(tex2::srcSelX(words.word2)), static_cast<int32_t>(tex2::srcSelY(words.word2)),
            static_cast<int32_t>(tex2::srcSelZ(words.word2)), static_cast<int32_t>(tex2::srcSelW(words.word2))};
        builder.shader.code.push_back(std::move(tex));
    }
}

// The raw fields of one operand as the word holds them.
struct SourceFields
{
    uint32_t sel = 0;
    uint32_t rel = 0;
    uint32_t chan = 0;
    uint32_t neg = 0;
    uint32_t abs = 0;
};

AluSource decodeSource(const IrBuilder& builder, const AluGroup& group, const SourceFields& fields, uint32_t indexMode)
{
    AluSource source;
    source.rel = fields.rel != 0;
    source.chan = static_cast<int32_t>(fields.chan);
    source.neg = fields.neg != 0;
    source.abs = fields.abs != 0;
    source.indexMode = static_cast<int32_t>(indexMode);

    const uint32_t sel = fields.sel;
    const auto setConstant = [&source](AluSourceKind kind, uint32_t value)
    {
        source.kind = kind;
        source.value = value;
    };
    if (sel <= SrcGprLast)
    {
        source.kind = AluSourceKind::Gpr;
        source.sel = static_cast<int32_t>(sel);
    }
    else if (sel <= SrcKcacheBank0Last)
    {
        source.kind = AluSourceKind::KcacheBank0;
        source.sel = static_cast<int32_t>(sel - SrcKcacheBank0First);
    }
    else if (sel <= SrcKcacheBank1Last)
    {
        source.kind = AluSourceKind::KcacheBank1;
        source.sel = static_cast<int32_t>(sel - SrcKcacheBank1First);
    }
    else if (sel >= SrcConstantFileFirst)
    {
        source.kind = AluSourceKind::ConstantFile;
        source.sel = static_cast<int32_t>(sel - SrcConstantFileFirst);
    }
    else
    {
        switch (sel)
        {
        case Src0Float:
            setConstant(AluSourceKind::FloatConstant, 0x00000000);
            break;
        case Src1Float:
            setConstant(AluSourceKind::FloatConstant, 0x3F800000);
            break;
        case Src1Int:
            setConstant(AluSourceKind::IntConstant, 1);
            break;
        case SrcMinus1Int:
            setConstant(AluSourceKind::IntConstant, 0xFFFFFFFF);
            break;
        case Src05Float:
            setConstant(AluSourceKind::FloatConstant, 0x3F000000);
            break;
        case SrcLiteral:
            setConstant(AluSourceKind::FloatConstant, literalWord(builder.program, group, fields.chan));
            break;
        case SrcPreviousVector:
            source.kind = AluSourceKind::PreviousVector;
            source.sel = builder.groupPC - 1;
            break;
        case SrcPreviousScalar:
            source.kind = AluSourceKind::PreviousScalar;
            source.sel = builder.groupPC - 1;
            break;
        default:
            source.kind = AluSourceKind::Unknown;
            source.sel = static_cast<int32_t>(sel);
            break;
        }
    }
    return source;
}

ValueType valueType(uint32_t flags, uint32_t intFlag, uint32_t uintFlag)
{
    if ((flags & intFlag) != 0)
    {
        return ValueType::Int;
    }
    if ((flags & uintFlag) != 0)
    {
        return ValueType::Uint;
    }
    return ValueType::Float;
}

std::unique_ptr<AluInstruction> decodeAluInstruction(const IrBuilder& builder, const AluGroup& group, const Slot& slot,
                                                     const AluOpcodeInfo& info, uint32_t unit)
{
    const uint32_t word0 = slot.word0;
    const uint32_t word1 = slot.word1;
    const bool op3Form = isOp3(word1);
    auto alu = std::make_unique<AluInstruction>();
    alu->cfPC = builder.cfPC;
    alu->groupPC = builder.groupPC;
    alu->id = static_cast<int32_t>(op3Form ? op3::aluInst(word1) : op2::aluInst(word1));
    alu->name = info.name;
    alu->numSrcs = info.numSrcs;
    alu->encoding = op3Form ? AluEncoding::Op3 : AluEncoding::Op2;
    alu->unit = static_cast<int32_t>(unit);
    alu->predSel = static_cast<int32_t>(alu0::predSel(word0));
    alu->dstGpr = static_cast<int32_t>(alu1::dstGpr(word1));
    alu->dstChan = static_cast<int32_t>(alu1::dstChan(word1));
    alu->clamp = alu1::clamp(word1) != 0;
    if (!op3Form)
    {
        alu->updateExecuteMask = op2::updateExecuteMask(word1) != 0;
        alu->updatePred = op2::updatePred(word1) != 0;
        alu->writeMask = op2::writeMask(word1) != 0;
        alu->omod = static_cast<int32_t>(op2::omod(word1));
    }

    const uint32_t indexMode = alu0::indexMode(word0);
    const uint32_t abs0 = op3Form ? 0 : op2::src0Abs(word1);
    const uint32_t abs1 = op3Form ? 0 : op2::src1Abs(word1);
    alu->srcs[0] = decodeSource(
        builder, group, {alu0::src0Sel(word0), alu0::src0Rel(word0), alu0::src0Chan(word0), alu0::src0Neg(word0), abs0},
        indexMode);
    alu->srcs[1] = decodeSource(
        builder, group, {alu0::src1Sel(word0), alu0::src1Rel(word0), alu0::src1Chan(word0), alu0::src1Neg(word0), abs1},
        indexMode);
    if (op3Form)
    {
        alu->srcs[2] = decodeSource(
            builder, group, {op3::src2Sel(word1), op3::src2Rel(word1), op3::src2Chan(word1), op3::src2Neg(word1), 0},
            indexMode);
    }
    const ValueType srcType = valueType(info.flags, IntIn, UintIn);
    for (uint32_t i = 0; i < std::min<uint32_t>(info.numSrcs, 3); ++i)
    {
        alu->srcs[i].valueType = srcType;
    }
    alu->dstType = valueType(info.flags, IntOut, UintOut);
    return alu;
}

// Decodes one instruction group; returns the literal words its instructions
// use. NOP slots take a unit but neither an instruction nor literals.
uint32_t decodeAluGroup(IrBuilder& builder, const AluGroup& group, uint32_t aluCf, bool& pushDone)
{
    AluUnitSet unitsUsed{};
    uint32_t literalCount = 0;
    AluReductionInstruction* openReduction = nullptr;
    for (uint32_t i = 0; i < group.size; ++i)
    {
        const Slot slot = readSlot(builder.program, group.slot + i);
        const uint32_t unit = allocateAluUnit(unitsUsed, slot);
        const AluOpcodeInfo& info = findAluOpcode(slot.word1);
        const bool op3Form = isOp3(slot.word1);
        if (!op3Form && op2::aluInst(slot.word1) == op2Nop)
        {
            continue;
        }
        auto alu = decodeAluInstruction(builder, group, slot, info, unit);
        const bool predSet = (info.flags & PredSet) != 0;
        if (predSet && aluCf == AluPushBefore && !pushDone)
        {
            insertCf(builder, CfPush, 0);
            pushDone = true;
        }
        else if (predSet && aluCf == AluElseAfter)
        {
            insertCf(builder, CfPush, 0);
        }

        const auto id = static_cast<uint32_t>(alu->id);
        if (openReduction == nullptr && !op3Form && id >= firstReductionOpcode && id <= lastReductionOpcode)
        {
            auto reduction = std::make_unique<AluReductionInstruction>();
            reduction->id = alu->id;
            reduction->name = alu->name;
            reduction->cfPC = alu->cfPC;
            reduction->groupPC = alu->groupPC;
            openReduction = reduction.get();
            builder.shader.code.push_back(std::move(reduction));
        }
        if (openReduction != nullptr && unit < UnitT)
        {
            alu->inReduction = true;
            openReduction->units[unit] = std::move(alu);
        }
        else
        {
            builder.shader.code.push_back(std::move(alu));
        }

        if (predSet && aluCf == AluContinue)
        {
            insertCf(builder, CfLoopContinue, 1);
        }
        else if (predSet && aluCf == AluBreak)
        {
            insertCf(builder, CfLoopBreak, 1);
        }
        else if (predSet && aluCf == AluElseAfter)
        {
            insertCf(builder, CfElse, 1);
        }
        literalCount = std::max(literalCount, instructionLiteralCount(slot));
    }
    return literalCount;
}

void decodeAluClause(IrBuilder& builder, const Slot& slot)
{
    const uint32_t aluCf = aluCf1::cfInst(slot.word1);
    const AluClause clause = aluClause(slot);
    if (aluCf == AluContinue || aluCf == AluBreak)
    {
        insertCf(builder, CfPush, 0);
    }
    bool pushDone = false;
    AluGroup group;
    for (uint32_t offset = 0; inAluClause(clause, offset) && findAluGroup(builder.program, clause, offset, group);)
    {
        const uint32_t literalCount = decodeAluGroup(builder, group, aluCf, pushDone);
        ++builder.groupPC;
        offset = nextAluGroupOffset(group, literalCount);
    }
    if (aluCf == AluPopAfter || aluCf == AluContinue || aluCf == AluBreak)
    {
        insertCf(builder, CfPop, 1);
    }
    else if (aluCf == AluPop2After)
    {
        insertCf(builder, CfPop, 2);
    }
}

} // namespace

bool buildShader(const uint8_t* program, size_t size, Shader& shader)
{
    if (!shader.code.empty() || !shader.blocks.empty() || !shader.pvUsedGroups.empty() || !shader.psUsedGroups.empty())
    {
        return false;
    }
    IrBuilder builder{Program(program, program == nullptr ? 0 : size), 0, 0, shader};
    walkCf(builder.program,
           [&builder](uint64_t index, const Slot& slot)
           {
               builder.cfPC = static_cast<int32_t>(index);
               switch (cfKind(slot.word1))
               {
               case CfKind::ControlFlow:
               {
                   const uint32_t id = cf1::cfInst(slot.word1);
                   if (id == CfTex)
                   {
                       decodeFetchClause(builder, slot);
                   }
                   else if (keepsCfInstruction(id))
                   {
                       decodeCf(builder, slot);
                   }
                   break;
               }
               case CfKind::Export:
               {
                   const uint32_t id = exp1::cfInst(slot.word1);
                   if (id == cfInstExp || id == cfInstExpDone)
                   {
                       decodeExport(builder, slot);
                   }
                   break;
               }
               case CfKind::AluClause:
                   decodeAluClause(builder, slot);
                   break;
               }
           });
    buildBlocks(shader);
    scanGroupUse(shader);
    return true;
}

} // namespace latte::shadir
