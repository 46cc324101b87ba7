// The IR builder: walks the decoded CF program and makes an IR instruction of
// every ALU instruction, texture fetch, export and kept CF instruction, with
// the ones that the ALU clause variants imply.
#include "latte/shadir/builder.h"

#include "latte/decoded.h"
#include "latte/microcode.h"
#include "latte/opcodes.h"
#include "latte/shadir/structure.h"

#include <algorithm>

namespace latte::shadir
{
namespace
{

// State shared by the decode functions below. They read `program` and append to `shader.code` in
// program order, so the order of calls is the order of the finished code.
struct IrBuilder
{
    const DecodedProgram& program;
    // Slot of the CF instruction being decoded. buildShader sets it before each dispatch, and
    // every instruction made copies it, inserted ones too, so these share the number of the clause
    // that implies them.
    int32_t cfPC = 0;
    Shader& shader;
};

// Appends a CF instruction that the program implies but does not spell out. `inserted` tells it
// from one made by decodeCf; the address, condition and constant keep their defaults, as no
// decoded instruction supplies them.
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

void decodeCf(IrBuilder& builder, const DecodedCf& decoded)
{
    auto cf = std::make_unique<CfInstruction>();
    cf->id = static_cast<int32_t>(decoded.inst);
    cf->name = findName(cfNames, decoded.inst);
    cf->cfPC = builder.cfPC;
    cf->addr = decoded.addr;
    cf->popCount = static_cast<uint8_t>(decoded.popCount);
    cf->cfConst = static_cast<uint8_t>(decoded.cfConst);
    cf->cond = static_cast<int32_t>(decoded.cond);
    builder.shader.code.push_back(std::move(cf));
}

void decodeExport(IrBuilder& builder, const DecodedCf& decoded)
{
    auto exp = std::make_unique<ExportInstruction>();
    exp->id = static_cast<int32_t>(decoded.inst);
    exp->name = findName(exportNames, decoded.inst);
    exp->cfPC = builder.cfPC;
    exp->arrayBase = static_cast<int32_t>(decoded.arrayBase);
    exp->exportType = static_cast<ExportType>(decoded.exportType);
    exp->rwGpr = static_cast<uint8_t>(decoded.rwGpr);
    exp->indexGpr = static_cast<int32_t>(decoded.indexGpr);
    exp->elemSize = static_cast<int32_t>(decoded.elemSize);
    for (size_t i = 0; i < exp->srcSel.size(); ++i)
    {
        exp->srcSel[i] = static_cast<int32_t>(decoded.exportSel[i]);
    }
    exp->wholeQuadMode = decoded.wholeQuadMode;
    exp->barrier = decoded.barrier;
    // Position exports are numbered from positionExportBase in the microcode. Subtracting it makes
    // them count from 0: base + 1 becomes 1. Other export types keep their array base as decoded.
    if (exp->exportType == ExportType::Position)
    {
        exp->arrayBase -= static_cast<int32_t>(positionExportBase);
    }
    builder.shader.code.push_back(std::move(exp));
}

void decodeFetchClause(IrBuilder& builder, const DecodedCf& cf)
{
    // `first` and `contentCount` select a run of the program-wide fetch list, which the decoder
    // must keep within bounds. A count of 0 makes no instruction.
    for (uint32_t index = cf.first; index < cf.first + cf.contentCount; ++index)
    {
        const DecodedTexFetch& fetch = builder.program.texFetches[index];
        // Skipped fetches make no instruction, but the others keep the number the decoder gave
        // them, so the group numbers in the IR may have gaps.
        if (!fetch.inside || fetch.inst < firstTextureFetch)
        {
            continue;
        }
        auto tex = std::make_unique<TexInstruction>();
        tex->id = static_cast<int32_t>(fetch.inst);
        tex->name = findName(texNames, fetch.inst);
        tex->cfPC = builder.cfPC;
        tex->groupPC = static_cast<int32_t>(fetch.number);
        tex->bcFracMode = fetch.bcFracMode;
        tex->fetchWholeQuad = fetch.fetchWholeQuad;
        tex->resourceId = static_cast<uint8_t>(fetch.resourceId);
        tex->srcGpr = static_cast<uint8_t>(fetch.srcGpr);
        tex->dstGpr = static_cast<uint8_t>(fetch.dstGpr);
        // The field is a two's complement number narrower than a byte's cast would assume, so its
        // own top bit must be spread first. In a field of five bits, for example, 0x1F has to
        // become -1, where a plain cast would give 31.
        tex->lodBias = static_cast<int8_t>(signExtend(fetch.lodBias, tex1::lodBias.width()));
        tex->samplerId = static_cast<uint8_t>(fetch.samplerId);
        for (size_t i = 0; i < 4; ++i)
        {
            tex->dstSel[i] = static_cast<int32_t>(fetch.dstSel[i]);
            tex->srcSel[i] = static_cast<int32_t>(fetch.srcSel[i]);
            tex->coordType[i] = fetch.coordNormalised[i];
        }
        for (size_t i = 0; i < tex->offset.size(); ++i)
        {
            tex->offset[i] = static_cast<int8_t>(signExtend(fetch.offset[i], tex2::offset[i].width()));
        }
        builder.shader.code.push_back(std::move(tex));
    }
}

// A vertex clause's fetches, as fetch instructions with their buffer,
// index register, offset and format.
void decodeVertexClause(IrBuilder& builder, const DecodedCf& cf)
{
    for (uint32_t index = cf.first; index < cf.first + cf.contentCount; ++index)
    {
        const DecodedVertexFetch& fetch = builder.program.vertexFetches[index];
        // Only the plain vertex fetch is translated; any other opcode in the clause is passed over
        // without a trace in the IR.
        if (!fetch.inside || fetch.inst != static_cast<uint32_t>(TexInst::VtxFetch))
        {
            continue;
        }
        auto tex = std::make_unique<TexInstruction>();
        tex->id = static_cast<int32_t>(fetch.inst);
        tex->name = findName(texNames, fetch.inst);
        tex->cfPC = builder.cfPC;
        tex->groupPC = static_cast<int32_t>(fetch.number);
        tex->fetchWholeQuad = fetch.fetchWholeQuad;
        // The buffer number shares the field that holds the texture resource of a texture fetch,
        // so a reader must look at `id` before it interprets `resourceId`.
        tex->resourceId = static_cast<uint8_t>(fetch.bufferId);
        tex->srcGpr = static_cast<uint8_t>(fetch.srcGpr);
        // A vertex fetch supplies a single source selector, so the remaining three take a
        // constant, whatever the microcode holds.
        tex->srcSel = {static_cast<int32_t>(fetch.srcSelX), 7, 7, 7};
        tex->dstGpr = static_cast<uint8_t>(fetch.dstGpr);
        for (size_t i = 0; i < 4; ++i)
        {
            tex->dstSel[i] = static_cast<int32_t>(fetch.dstSel[i]);
        }
        tex->fetchOffset = fetch.offset;
        // With useConstFields the format in the fetch itself does not apply, and 0 is stored in
        // its place.
        tex->dataFormat = fetch.useConstFields ? 0 : fetch.dataFormat;
        builder.shader.code.push_back(std::move(tex));
    }
}

// Fills `source`, a default one in its place in the instruction: a source
// returned by value was copied from bytes just written, which stalls.
void decodeSource(const DecodedCf& clause, const DecodedAluGroup& group, const DecodedSource& decoded,
                  uint32_t indexMode, AluSource& source)
{
    source.rel = decoded.rel;
    source.chan = static_cast<int32_t>(decoded.chan);
    source.neg = decoded.neg;
    source.abs = decoded.abs;
    source.indexMode = static_cast<int32_t>(indexMode);

    const OperandSelector operand = classifySelector(decoded.sel);
    const auto index = static_cast<int32_t>(operand.index);
    InlineConstantValue constant;
    switch (operand.kind)
    {
    case OperandKind::Gpr:
        source.kind = AluSourceKind::Gpr;
        source.sel = index;
        break;
    case OperandKind::KcacheBank0:
    case OperandKind::KcacheBank1:
    {
        const size_t bank = operand.kind == OperandKind::KcacheBank0 ? 0 : 1;
        const KcacheLock lock = kcacheLock(clause, bank);
        source.kind = bank == 0 ? AluSourceKind::KcacheBank0 : AluSourceKind::KcacheBank1;
        source.sel = index;
        source.constantBuffer = lock.buffer;
        source.constantLine = lock.firstLine + operand.index;
        source.constantLoopIndex = lock.loopIndex;
        break;
    }
    case OperandKind::ConstantFile:
        source.kind = AluSourceKind::ConstantFile;
        source.sel = index;
        break;
    case OperandKind::Literal:
        source.kind = AluSourceKind::FloatConstant;
        // For a literal the channel chooses which of the group's literal words is read; the mask
        // keeps the index within 0..3.
        source.value = group.literals[decoded.chan & 3];
        // Set for literals alone. The HLSL writer prints a flagged constant by the type of its
        // operand: bits 5 read as Int give 5, while without the flag they would be printed as the
        // float 7e-45.
        source.literal = true;
        break;
    case OperandKind::PreviousVector:
        source.kind = AluSourceKind::PreviousVector;
        // PV holds the result of the group before this one, so the source records that group's
        // number: in group 5 it is 4. In group 0 it is -1, which names no group.
        source.sel = static_cast<int32_t>(group.number) - 1;
        break;
    case OperandKind::PreviousScalar:
        source.kind = AluSourceKind::PreviousScalar;
        source.sel = static_cast<int32_t>(group.number) - 1;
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
}

// The integer flag is tested first and wins if both are set; an opcode with neither flag is a
// float one.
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

std::unique_ptr<AluInstruction> decodeAluInstruction(const IrBuilder& builder, const DecodedCf& clause,
                                                     const DecodedAluGroup& group, const DecodedAlu& decoded)
{
    // The decoder must have set `opcode`, also for NOP slots, since decodeAluGroup reads it before
    // it skips them.
    const AluOpcodeInfo& info = *decoded.opcode;
    auto alu = std::make_unique<AluInstruction>();
    alu->cfPC = builder.cfPC;
    alu->groupPC = static_cast<int32_t>(group.number);
    alu->id = static_cast<int32_t>(decoded.id);
    alu->name = info.name;
    alu->numSrcs = info.numSrcs;
    alu->encoding = decoded.op3 ? AluEncoding::Op3 : AluEncoding::Op2;
    alu->unit = static_cast<int32_t>(decoded.unit);
    alu->predSel = static_cast<int32_t>(decoded.predSel);
    alu->dstGpr = static_cast<int32_t>(decoded.dstGpr);
    alu->dstChan = static_cast<int32_t>(decoded.dstChan);
    alu->dstRel = decoded.dstRel;
    alu->dstIndexMode = static_cast<int32_t>(decoded.indexMode);
    alu->clamp = decoded.clamp;
    // An OP3 instruction leaves these four fields at the defaults of AluInstruction, so changing
    // those defaults changes every OP3 instruction.
    if (!decoded.op3)
    {
        alu->updateExecuteMask = decoded.updateExecuteMask;
        alu->updatePred = decoded.updatePred;
        alu->writeMask = decoded.writeMask;
        alu->omod = static_cast<int32_t>(decoded.omod);
    }

    // The first two sources are decoded even when the opcode reads only one; `numSrcs` tells how
    // many count. The third exists only in the OP3 encoding.
    decodeSource(clause, group, decoded.srcs[0], decoded.indexMode, alu->srcs[0]);
    decodeSource(clause, group, decoded.srcs[1], decoded.indexMode, alu->srcs[1]);
    if (decoded.op3)
    {
        decodeSource(clause, group, decoded.srcs[2], decoded.indexMode, alu->srcs[2]);
    }
    // One type covers all the sources, and the result's type is taken separately, so that a
    // conversion can read a float and give an integer.
    const ValueType srcType = valueType(info.flags, AluOpcodeFlags::IntIn, AluOpcodeFlags::UintIn);
    for (uint32_t i = 0; i < std::min<uint32_t>(info.numSrcs, 3); ++i)
    {
        alu->srcs[i].valueType = srcType;
    }
    alu->dstType = valueType(info.flags, AluOpcodeFlags::IntOut, AluOpcodeFlags::UintOut);
    return alu;
}

// Makes the IR of one instruction group. NOP slots take a unit but make no
// instruction; their literals still belong to the group.
void decodeAluGroup(IrBuilder& builder, const DecodedCf& clause, const DecodedAluGroup& group, bool& pushDone)
{
    const auto aluCf = AluCfInst(clause.inst);
    // Points at a reduction owned by `shader.code`. It stays valid as the vector grows, because
    // growth moves the unique_ptrs and not the objects. It is reset for each group, so a reduction
    // never spans two.
    AluReductionInstruction* openReduction = nullptr;
    for (uint32_t position = 0; position < group.size; ++position)
    {
        const DecodedAlu& decoded = builder.program.alus[group.first + position];
        const AluOpcodeInfo& info = *decoded.opcode;
        // OP2 and OP3 opcodes are numbered separately, so the encoding is checked before the id is
        // compared.
        if (!decoded.op3 && Op2Inst(decoded.id) == Op2Inst::Nop)
        {
            continue;
        }
        auto alu = decodeAluInstruction(builder, clause, group, decoded);
        const bool predSet = hasFlag(info.flags, AluOpcodeFlags::PredSet);
        // The push goes directly before the clause's first predicate setter, and `pushDone`
        // prevents a second one in later groups. A PushBefore clause without a predicate setter
        // gets no push.
        if (predSet && aluCf == AluCfInst::PushBefore && !pushDone)
        {
            insertCf(builder, CfInst::Push, 0);
            pushDone = true;
        }
        else if (predSet && aluCf == AluCfInst::ElseAfter)
        {
            // Here each predicate setter gets its own push, paired with the else inserted after it
            // below.
            insertCf(builder, CfInst::Push, 0);
        }

        // The first reduction opcode of the group opens the reduction and lends it its id and
        // name. This has to come before `alu` is moved away below.
        if (openReduction == nullptr && !decoded.op3 && hasFlag(info.flags, AluOpcodeFlags::GroupReduction))
        {
            auto reduction = std::make_unique<AluReductionInstruction>();
            reduction->id = alu->id;
            reduction->name = alu->name;
            reduction->cfPC = alu->cfPC;
            reduction->groupPC = alu->groupPC;
            openReduction = reduction.get();
            builder.shader.code.push_back(std::move(reduction));
        }
        // Once a reduction is open, the later vector slots of the group join it without a check of
        // their opcode, while a T slot stays an instruction of its own. The test on the unit also
        // bounds the index into `units`. A DOT4 in x, y, z, w beside a MUL in T thus gives one
        // reduction with four members, then the MUL.
        if (openReduction != nullptr && decoded.unit < static_cast<uint32_t>(AluUnit::T))
        {
            alu->inReduction = true;
            openReduction->units[decoded.unit] = std::move(alu);
        }
        else
        {
            builder.shader.code.push_back(std::move(alu));
        }

        // These come after the setter is in the code, since they act on the mask it has just
        // computed. `alu` has been moved from by now, so only `decoded`, `info` and `predSet` may
        // be used.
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
    }
}

// Wraps the clause's groups in the stack operations its variant implies. A Break clause with one
// predicate setter becomes: Push, the instructions up to and including the setter, LoopBreak with
// pop count 1, the remaining instructions, Pop 1.
void decodeAluClause(IrBuilder& builder, const DecodedCf& cf)
{
    const auto aluCf = AluCfInst(cf.inst);
    if (aluCf == AluCfInst::Continue || aluCf == AluCfInst::Break)
    {
        insertCf(builder, CfInst::Push, 0);
    }
    // Lives across all groups of the clause, so that PushBefore pushes at most once.
    bool pushDone = false;
    for (uint32_t g = cf.first; g < cf.first + cf.contentCount; ++g)
    {
        decodeAluGroup(builder, cf, builder.program.groups[g], pushDone);
    }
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

void buildShader(const DecodedProgram& program, Shader& shader)
{
    // Blocks point into the code, so they go first.
    shader.blocks.clear();
    shader.code.clear();
    shader.pvUsedGroups.clear();
    shader.psUsedGroups.clear();
    IrBuilder builder{program, 0, shader};
    for (const DecodedCf& cf : program.cf)
    {
        builder.cfPC = static_cast<int32_t>(cf.slot);
        switch (cf.kind)
        {
        case CfKind::ControlFlow:
        {
            // Fetch slots take group numbers, as the disassembly numbers
            // them; the decoder has given them.
            const CfInstInfo* info = findCfInst(cf.inst);
            // An instruction that findCfInst does not know, or that is not marked as kept, adds
            // nothing to the IR.
            if (info != nullptr && info->operands == CfOperands::TexClause)
            {
                decodeFetchClause(builder, cf);
            }
            else if (info != nullptr && info->operands == CfOperands::VertexClause)
            {
                decodeVertexClause(builder, cf);
            }
            else if (info != nullptr && info->keptInIr)
            {
                decodeCf(builder, cf);
            }
            break;
        }
        case CfKind::Export:
            if (decodesExport(cf.inst))
            {
                decodeExport(builder, cf);
            }
            break;
        case CfKind::AluClause:
            decodeAluClause(builder, cf);
            break;
        }
    }
    // Both passes need the complete code: instructions appended after buildBlocks would be in no
    // block.
    buildBlocks(shader);
    scanGroupUse(shader);
}

void buildShader(const uint8_t* program, size_t size, Shader& shader)
{
    // Gone when this function returns, so nothing stored in `shader` may point into it; the decode
    // functions above copy the values they need.
    DecodedProgram decoded;
    decodeProgram(program, size, decoded);
    buildShader(decoded, shader);
}

} // namespace latte::shadir
