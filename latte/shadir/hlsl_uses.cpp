// The pass that finds what the `shader` section's body uses. It meets the
// instructions in the order the generator's walk writes them, conditions
// before the blocks they open, and follows each translator's reads: an ALU
// statement reads every source of its opcode, a sample its coordinates (and
// the compared w) when it writes a channel, an export the channels it selects.
#include "latte/shadir/hlsl_uses.h"

#include <algorithm>

#include "latte/microcode.h"
#include "latte/shadir/hlsl_translators.h"

#include <iterator>

namespace latte::shadir
{
namespace
{

bool isChannel(int32_t sel)
{
    return sel >= 0 && sel < 4;
}

class UsesPass
{
public:
    explicit UsesPass(HlslUses& uses) : uses_(uses) {}

    // A register channel counts as written only where every path to a read
    // has written it: after a conditional, what both branches wrote; after a
    // loop, what its body wrote before its first nested block (the part
    // every pass runs before it can leave).
    void blocks(const BlockList& list)
    {
        for (const auto& block : list)
        {
            walk(*block);
        }
    }

    void walk(const Block& block)
    {
        switch (block.kind)
        {
        case BlockKind::Code:
            for (const Instruction* insn : static_cast<const CodeBlock&>(block).code)
            {
                instruction(*insn, false);
            }
            break;
        case BlockKind::Loop:
        {
            Written leading{};
            bool nested = false;
            for (const auto& inner : static_cast<const LoopBlock&>(block).inner)
            {
                if (!nested && inner->kind != BlockKind::Code)
                {
                    leading = writtenChannels_;
                    nested = true;
                }
                walk(*inner);
            }
            if (nested)
            {
                writtenChannels_ = leading;
            }
            break;
        }
        case BlockKind::Conditional:
        {
            const auto& conditional = static_cast<const ConditionalBlock&>(block);
            if (conditional.condition != nullptr)
            {
                instruction(*conditional.condition, true);
            }
            const Written before = writtenChannels_;
            blocks(conditional.inner);
            const Written taken = writtenChannels_;
            writtenChannels_ = before;
            blocks(conditional.elseInner);
            for (size_t gpr = 0; gpr < writtenChannels_.size(); ++gpr)
            {
                writtenChannels_[gpr] = uint8_t(writtenChannels_[gpr] & taken[gpr]);
            }
            break;
        }
        }
    }

private:
    void instruction(const Instruction& insn, bool inCondition)
    {
        switch (insn.type)
        {
        case InstructionType::Alu:
        {
            const auto& alu = static_cast<const AluInstruction&>(insn);
            if (aluTranslator(alu) != nullptr)
            {
                aluStatement(alu, alu.numSrcs, inCondition);
            }
            break;
        }
        case InstructionType::AluReduction:
            reduction(static_cast<const AluReductionInstruction&>(insn), inCondition);
            break;
        case InstructionType::Tex:
        {
            const auto& tex = static_cast<const TexInstruction&>(insn);
            if (TexInst(tex.id) == TexInst::VtxFetch)
            {
                vertexFetch(tex);
            }
            else if (texTranslators.find(tex.id) != nullptr)
            {
                sample(tex, tex.id == int32_t(TexInst::SampleC));
            }
            break;
        }
        case InstructionType::Export:
        {
            const auto& exp = static_cast<const ExportInstruction&>(insn);
            if (exportTranslators.find(exp.id) != nullptr)
            {
                exportValue(exp);
            }
            break;
        }
        case InstructionType::Cf:
            break;
        }
    }

    // The sources, then the guard's predicate, then the result.
    void aluStatement(const AluInstruction& alu, uint32_t sources, bool inCondition)
    {
        for (uint32_t i = 0; i < sources && i < alu.srcs.size(); ++i)
        {
            source(alu.srcs[i]);
        }
        result(alu, inCondition);
    }

    // A condition is never predicated and sets no predicate: it is the `if`'s.
    void result(const AluInstruction& alu, bool inCondition)
    {
        if (!inCondition)
        {
            const bool guarded = alu.predSel == predSelZero || alu.predSel == predSelOne;
            const bool setsPredicate = alu.updatePred && alu.encoding == AluEncoding::Op2 &&
                                       hasFlag(findOp2Opcode(uint32_t(alu.id)).flags, AluOpcodeFlags::PredSet);
            uses_.predicate = uses_.predicate || guarded || setsPredicate;
        }
        // A predicated result may not be written: the register keeps what
        // it held, so it counts as used but not as written.
        if (alu.encoding == AluEncoding::Op2 && alu.id == int32_t(Op2Inst::MovaInt))
        {
            uses_.addressRegister = true;
        }
        // A relative write may land on any register, so it writes none for
        // certain and the registers become one indexed array.
        if (alu.writeMask && alu.dstRel)
        {
            AluSource target;
            target.rel = true;
            target.indexMode = alu.dstIndexMode;
            indexed(target);
            uses_.relativeRegisters = true;
            used(uint32_t(alu.dstGpr));
        }
        else if (alu.writeMask && !inCondition && (alu.predSel == predSelZero || alu.predSel == predSelOne))
        {
            used(uint32_t(alu.dstGpr));
        }
        else if (alu.writeMask)
        {
            write(uint32_t(alu.dstGpr), alu.dstChan);
        }
    }

    // DOT4 reads the first source of x, y, z and w, then their second
    // sources; its result goes where the last member that writes one says.
    void reduction(const AluReductionInstruction& reduction, bool inCondition)
    {
        const auto& units = reduction.units;
        if (reductionTranslators.find(reduction.id) == nullptr || !units[0] || !units[1] || !units[2] || !units[3])
        {
            return;
        }
        const AluInstruction* dest = units[0].get();
        for (size_t s = 0; s < 2; ++s)
        {
            for (const auto& member : units)
            {
                source(member->srcs[s]);
            }
        }
        // CUBE writes every member's own result; DOT4 one, where the last
        // member that writes one says.
        if (Op2Inst(reduction.id) == Op2Inst::Cube)
        {
            for (const auto& member : units)
            {
                result(*member, inCondition);
            }
            return;
        }
        for (const auto& member : units)
        {
            if (member->writeMask)
            {
                dest = member.get();
            }
        }
        result(*dest, inCondition);
    }

    void indexed(const AluSource& source)
    {
        if (source.rel && source.indexMode >= 0 && size_t(source.indexMode) < std::size(indexModeNames))
        {
            if (source.indexMode == int32_t(std::size(indexModeNames)) - 1)
            {
                uses_.loopIndex = true;
            }
            else
            {
                uses_.addressRegister = true;
            }
        }
    }

    void source(const AluSource& source)
    {
        switch (source.kind)
        {
        case AluSourceKind::Gpr:
            indexed(source);
            if (source.rel)
            {
                uses_.relativeRegisters = true;
            }
            else
            {
                read(uint32_t(source.sel), source.chan);
            }
            break;
        case AluSourceKind::KcacheBank0:
        case AluSourceKind::KcacheBank1:
            indexed(source);
            {
                uint32_t& lines = uses_.constantBuffers[source.constantBuffer];
                const bool indexedRead = source.rel || source.constantLoopIndex;
                uses_.loopIndex = uses_.loopIndex || source.constantLoopIndex;
                lines = std::max(lines, indexedRead ? HlslUses::constantBufferLines
                                                    : std::min(source.constantLine + 1, HlslUses::constantBufferLines));
                break;
            }
        case AluSourceKind::ConstantFile:
            indexed(source);
            uses_.constantFile = true;
            break;
        case AluSourceKind::PreviousVector:
            uses_.previousVector = true;
            break;
        case AluSourceKind::PreviousScalar:
            uses_.previousScalar = true;
            break;
        case AluSourceKind::FloatConstant:
        case AluSourceKind::IntConstant:
        case AluSourceKind::Unknown:
            break;
        }
    }

    void selects(uint32_t gpr, const std::array<int32_t, 4>& sel, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            if (isChannel(sel[i]))
            {
                read(gpr, sel[i]);
            }
        }
    }

    void vertexFetch(const TexInstruction& tex)
    {
        uses_.vertexBuffers.insert(tex.resourceId);
        selects(tex.srcGpr, tex.srcSel, 1);
        for (size_t i = 0; i < 4; ++i)
        {
            const int32_t sel = tex.dstSel[i];
            if (isChannel(sel) || sel == int32_t(ComponentSelect::Constant0) ||
                sel == int32_t(ComponentSelect::Constant1))
            {
                write(tex.dstGpr, int32_t(i));
            }
        }
    }

    void sample(const TexInstruction& tex, bool compare)
    {
        uses_.textures.insert(tex.resourceId);
        (compare ? uses_.comparisonSamplers : uses_.samplers).insert(tex.samplerId);
        bool writesChannel = false;
        for (const int32_t sel : tex.dstSel)
        {
            writesChannel = writesChannel || isChannel(sel);
        }
        if (writesChannel)
        {
            // The whole coordinate vector: its fourth select is a
            // comparison's reference.
            selects(tex.srcGpr, tex.srcSel, 4);
        }
        for (size_t i = 0; i < 4; ++i)
        {
            const int32_t sel = tex.dstSel[i];
            if (isChannel(sel) || sel == int32_t(ComponentSelect::Constant0) ||
                sel == int32_t(ComponentSelect::Constant1))
            {
                write(tex.dstGpr, int32_t(i));
            }
        }
    }

    void exportValue(const ExportInstruction& exp)
    {
        const auto type = static_cast<uint32_t>(exp.exportType);
        if (type > uint32_t(ExportType::Param))
        {
            return;
        }
        uses_.outputs.emplace(type, static_cast<uint32_t>(exp.arrayBase));
        selects(exp.rwGpr, exp.srcSel, 4);
    }

    void read(uint32_t gpr, int32_t chan)
    {
        if (gpr >= HlslUses::registerCount)
        {
            return;
        }
        uses_.registers.set(gpr);
        if (isChannel(chan) && (writtenChannels_[gpr] & (1u << chan)) == 0)
        {
            uses_.inputs.set(gpr);
        }
    }

    void used(uint32_t gpr)
    {
        if (gpr < HlslUses::registerCount)
        {
            uses_.registers.set(gpr);
        }
    }

    void write(uint32_t gpr, int32_t chan)
    {
        if (gpr >= HlslUses::registerCount)
        {
            return;
        }
        uses_.registers.set(gpr);
        if (isChannel(chan))
        {
            writtenChannels_[gpr] = uint8_t(writtenChannels_[gpr] | (1u << chan));
        }
    }

    HlslUses& uses_;
    using Written = std::array<uint8_t, HlslUses::registerCount>;
    Written writtenChannels_{}; // a bit per channel written on every path so far
};

} // namespace

HlslUses analyseUses(const Shader& shader)
{
    HlslUses uses;
    UsesPass(uses).blocks(shader.blocks);
    return uses;
}

} // namespace latte::shadir
