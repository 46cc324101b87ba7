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

struct IrBuilder
{
    Program program;
    int32_t cfPC = 0;
    int32_t groupPC = 0;
    Shader& shader;
};

void insertCf(IrBuilder& builder, CfInst id, uint8_t popCount)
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
    for (size_t i = 0; i < exp->srcSel.size(); ++i)
    {
        exp->srcSel[i] = static_cast<int32_t>(exp1::sel[i](slot.word1));
    }
    exp->wholeQuadMode = exp1::wholeQuadMode(slot.word1) != 0;
    exp->barrier = exp1::barrier(slot.word1) != 0;
    if (exp->exportType == ExportType::Position)
    {
        exp->arrayBase -= static_cast<int32_t>(positionExportBase);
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
        tex->lodBias = static_cast<int8_t>(signExtend(tex1::lodBias(words.word1), tex1::lodBias.width()));
        tex->samplerId = static_cast<uint8_t>(tex2::samplerId(words.word2));
        for (size_t i = 0; i < 4; ++i)
        {
            tex->dstSel[i] = static_cast<int32_t>(tex1::dstSel[i](words.word1));
            tex->srcSel[i] = static_cast<int32_t>(tex2::srcSel[i](words.word2));
            tex->coordType[i] = tex1::coordType[i](words.word1) != 0;
        }
        for (size_t i = 0; i < tex->offset.size(); ++i)
        {
            tex->offset[i] = static_cast<int8_t>(signExtend(tex2::offset[i](words.word2), tex2::offset[i].width()));
        }
        builder.shader.code.push_back(std::move(tex));
    }
}

// The fields are a template argument so that each read compiles to a shift
// and a mask of constants.
template <const SourceFields& fields>
AluSource decodeSource(const IrBuilder& builder, const AluGroup& group, uint32_t word, bool abs, uint32_t indexMode)
{
    AluSource source;
    source.rel = fields.rel(word) != 0;
    source.chan = static_cast<int32_t>(fields.chan(word));
    source.neg = fields.neg(word) != 0;
    source.abs = abs;
    source.indexMode = static_cast<int32_t>(indexMode);

    const OperandSelector operand = classifySelector(fields.sel(word));
    const auto index = static_cast<int32_t>(operand.index);
    InlineConstantValue constant;
    switch (operand.kind)
    {
    case OperandKind::Gpr:
        source.kind = AluSourceKind::Gpr;
        source.sel = index;
        break;
    case OperandKind::KcacheBank0:
        source.kind = AluSourceKind::KcacheBank0;
        source.sel = index;
        break;
    case OperandKind::KcacheBank1:
        source.kind = AluSourceKind::KcacheBank1;
        source.sel = index;
        break;
    case OperandKind::ConstantFile:
        source.kind = AluSourceKind::ConstantFile;
        source.sel = index;
        break;
    case OperandKind::Literal:
        source.kind = AluSourceKind::FloatConstant;
        source.value = literalWord(builder.program, group, fields.chan(word));
        source.literal = true;
        break;
    case OperandKind::PreviousVector:
        source.kind = AluSourceKind::PreviousVector;
        source.sel = builder.groupPC - 1;
        break;
    case OperandKind::PreviousScalar:
        source.kind = AluSourceKind::PreviousScalar;
        source.sel = builder.groupPC - 1;
        break;
    case OperandKind::InlineConstant:
    case OperandKind::Unknown:
        // The double-precision words name no single value; they count as unknown.
        if (inlineConstantValue(operand.index, constant))
        {
            source.kind = constant.integer ? AluSourceKind::IntConstant : AluSourceKind::FloatConstant;
            source.value = constant.bits;
        }
        else
        {
            source.kind = AluSourceKind::Unknown;
            source.sel = index;
        }
        break;
    }
    return source;
}

ValueType valueType(uint32_t flags, AluOpcodeFlags intFlag, AluOpcodeFlags uintFlag)
{
    if (hasFlag(flags, intFlag))
    {
        return ValueType::Int;
    }
    if (hasFlag(flags, uintFlag))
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
    const bool abs0 = !op3Form && op2::src0Abs(word1) != 0;
    const bool abs1 = !op3Form && op2::src1Abs(word1) != 0;
    alu->srcs[0] = decodeSource<alu0::src0>(builder, group, word0, abs0, indexMode);
    alu->srcs[1] = decodeSource<alu0::src1>(builder, group, word0, abs1, indexMode);
    if (op3Form)
    {
        alu->srcs[2] = decodeSource<op3::src2>(builder, group, word1, false, indexMode);
    }
    const ValueType srcType = valueType(info.flags, AluOpcodeFlags::IntIn, AluOpcodeFlags::UintIn);
    for (uint32_t i = 0; i < std::min<uint32_t>(info.numSrcs, 3); ++i)
    {
        alu->srcs[i].valueType = srcType;
    }
    alu->dstType = valueType(info.flags, AluOpcodeFlags::IntOut, AluOpcodeFlags::UintOut);
    return alu;
}

// Decodes one instruction group. NOP slots take a unit but make no
// instruction; their literals still belong to the group, as the walk counts them.
void decodeAluGroup(IrBuilder& builder, const AluGroup& group, AluCfInst aluCf, bool& pushDone)
{
    AluReductionInstruction* openReduction = nullptr;
    walkAluGroup(builder.program, group,
                 [&](uint32_t, const Slot& slot, uint32_t unit)
                 {
                     const AluOpcodeInfo& info = findAluOpcode(slot.word1);
                     const bool op3Form = isOp3(slot.word1);
                     if (!op3Form && Op2Inst(op2::aluInst(slot.word1)) == Op2Inst::Nop)
                     {
                         return;
                     }
                     auto alu = decodeAluInstruction(builder, group, slot, info, unit);
                     const bool predSet = hasFlag(info.flags, AluOpcodeFlags::PredSet);
                     if (predSet && aluCf == AluCfInst::PushBefore && !pushDone)
                     {
                         insertCf(builder, CfInst::Push, 0);
                         pushDone = true;
                     }
                     else if (predSet && aluCf == AluCfInst::ElseAfter)
                     {
                         insertCf(builder, CfInst::Push, 0);
                     }

                     if (openReduction == nullptr && !op3Form && hasFlag(info.flags, AluOpcodeFlags::GroupReduction))
                     {
                         auto reduction = std::make_unique<AluReductionInstruction>();
                         reduction->id = alu->id;
                         reduction->name = alu->name;
                         reduction->cfPC = alu->cfPC;
                         reduction->groupPC = alu->groupPC;
                         openReduction = reduction.get();
                         builder.shader.code.push_back(std::move(reduction));
                     }
                     if (openReduction != nullptr && unit < static_cast<uint32_t>(AluUnit::T))
                     {
                         alu->inReduction = true;
                         openReduction->units[unit] = std::move(alu);
                     }
                     else
                     {
                         builder.shader.code.push_back(std::move(alu));
                     }

                     if (predSet && aluCf == AluCfInst::Continue)
                     {
                         insertCf(builder, CfInst::LoopContinue, 1);
                     }
                     else if (predSet && aluCf == AluCfInst::Break)
                     {
                         insertCf(builder, CfInst::LoopBreak, 1);
                     }
                     else if (predSet && aluCf == AluCfInst::ElseAfter)
                     {
                         insertCf(builder, CfInst::Else, 1);
                     }
                 });
}

void decodeAluClause(IrBuilder& builder, const Slot& slot)
{
    const auto aluCf = AluCfInst(aluCf1::cfInst(slot.word1));
    const AluClause clause = aluClause(slot);
    if (aluCf == AluCfInst::Continue || aluCf == AluCfInst::Break)
    {
        insertCf(builder, CfInst::Push, 0);
    }
    bool pushDone = false;
    walkAluClause(builder.program, clause,
                  [&](const AluGroup& group, uint32_t)
                  {
                      decodeAluGroup(builder, group, aluCf, pushDone);
                      ++builder.groupPC;
                  });
    if (aluCf == AluCfInst::PopAfter || aluCf == AluCfInst::Continue || aluCf == AluCfInst::Break)
    {
        insertCf(builder, CfInst::Pop, 1);
    }
    else if (aluCf == AluCfInst::Pop2After)
    {
        insertCf(builder, CfInst::Pop, 2);
    }
}

} // namespace

void buildShader(const uint8_t* program, size_t size, Shader& shader)
{
    // Blocks point into the code, so they go first.
    shader.blocks.clear();
    shader.code.clear();
    shader.pvUsedGroups.clear();
    shader.psUsedGroups.clear();
    IrBuilder builder{Program(program, program == nullptr ? 0 : size), 0, 0, shader};
    walkCf(builder.program,
           [&builder](uint64_t index, const Slot& slot)
           {
               builder.cfPC = static_cast<int32_t>(index);
               switch (cfKind(slot.word1))
               {
               case CfKind::ControlFlow:
               {
                   const auto id = CfInst(cf1::cfInst(slot.word1));
                   if (id == CfInst::Tex)
                   {
                       decodeFetchClause(builder, slot);
                   }
                   else if (id == CfInst::Vtx || id == CfInst::VtxTc)
                   {
                       // A vertex fetch makes no IR instruction, but its slots
                       // take group numbers, as the disassembly numbers them.
                       builder.groupPC += static_cast<int32_t>(fetchClause(slot).count) + 1;
                   }
                   else if (const CfInstInfo* info = findCfInst(uint32_t(id)); info != nullptr && info->keptInIr)
                   {
                       decodeCf(builder, slot);
                   }
                   break;
               }
               case CfKind::Export:
               {
                   if (decodesExport(exp1::cfInst(slot.word1)))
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
}

} // namespace latte::shadir
