// The walk over the block tree, the group comments and PV/PS copy lines,
// indentation, the breaks and continues of loops, and the dispatch of each
// instruction to its translator.
#include "latte/shadir/hlsl_generator.h"

#include "latte/nesting.h"
#include "latte/opcodes.h"
#include "latte/shadir/hlsl_translators.h"

#include <algorithm>

namespace latte::shadir
{
namespace
{

constexpr std::string_view indentStep = "   ";
constexpr uint8_t readsPv = 1;
constexpr uint8_t readsPs = 2;

// Calls the translator of `insn` in `table`, or writes the unimplemented line
// with the opcode's name from `names`.
template <typename Insn, typename Table, typename Names>
void dispatch(HlslGenerator& generator, const Table& table, const Insn& insn, const Names& names, std::string_view form)
{
    if (const Translator<Insn> translator = table.find(insn.id))
    {
        translator(generator, insn);
        return;
    }
    generator.writeUnimplemented(names(static_cast<uint32_t>(insn.id)), form, insn.id);
}

} // namespace

HlslGenerator::HlslGenerator(const Shader& program, text::TextSink& text, std::string_view indent)
    : out(text), shader(program), indent_(indent)
{
    // A group g in either set is at least -1: group g + 1 is a group.
    const auto last = [](const GroupSet& groups) { return groups.empty() ? -1 : *groups.rbegin(); };
    // Indexed by group + 1, from 0.
    const auto index = [](int32_t group) { return static_cast<size_t>(int64_t{group} + 1); };
    groupReads_.assign(index(std::max(last(shader.pvUsedGroups), last(shader.psUsedGroups))) + 1, 0);
    for (const int32_t group : shader.pvUsedGroups)
    {
        groupReads_[index(group)] |= readsPv;
    }
    for (const int32_t group : shader.psUsedGroups)
    {
        groupReads_[index(group)] |= readsPs;
    }
    const auto guarded = [](const AluInstruction& alu)
    { return alu.predSel == predSelZero || alu.predSel == predSelOne; };
    for (const auto& insn : shader.code)
    {
        if (insn->type == InstructionType::Alu)
        {
            readsPredicate_ = readsPredicate_ || guarded(static_cast<const AluInstruction&>(*insn));
        }
        else if (insn->type == InstructionType::AluReduction)
        {
            for (const auto& member : static_cast<const AluReductionInstruction&>(*insn).units)
            {
                readsPredicate_ = readsPredicate_ || (member && guarded(*member));
            }
        }
    }
}

uint8_t HlslGenerator::groupReads(int32_t group) const
{
    const auto index = int64_t(group) + 1;
    return index >= 0 && index < int64_t(groupReads_.size()) ? groupReads_[size_t(index)] : 0;
}

void HlslGenerator::writeLine(std::string_view text)
{
    append(out, indent_);
    append(out, text);
    out.push_back('\n');
}

// Blocks nested past the cap indent no further, so that a deeply nested
// program cannot make every line of its text that much longer.
void HlslGenerator::indentIn()
{
    if (++depth_ <= maxIndentLevels)
    {
        indent_ += indentStep;
    }
}

void HlslGenerator::indentOut()
{
    if (depth_ == 0)
    {
        return;
    }
    if (depth_-- <= maxIndentLevels && indent_.size() >= indentStep.size())
    {
        indent_.resize(indent_.size() - indentStep.size());
    }
}

// The lines that make the previous group's staged PV and PS visible, before
// the first statement of a group, or before a condition that opens it and so
// is the first to read them.
// A group that restarts after a CF instruction the builder inserted into it
// gets its comment again but not its copy lines: its first part has staged
// its own results by then, and copying them would show them to its rest.
void HlslGenerator::writeCopyLines(int32_t group)
{
    if (group == -1 || lastGroupPC_ >= group || copiedGroupPC_ >= group)
    {
        return;
    }
    copiedGroupPC_ = group;
    const uint8_t staged = groupReads(group - 1) & groupReads(group - 2);
    if ((staged & readsPv) != 0)
    {
        writeLine("PV = PVo;");
    }
    if ((staged & readsPs) != 0)
    {
        writeLine("PS = PSo;");
    }
}

void HlslGenerator::emitCode(const CodeBlock& block)
{
    emitInstructions(block.code);
}

void HlslGenerator::emitInstructions(std::span<Instruction* const> code)
{
    for (const Instruction* insn : code)
    {
        const int32_t group = insn->groupPC;
        if (group != -1 && lastGroupPC_ < group)
        {
            writeCopyLines(group);
            append(out, indent_);
            out.append("// groupPC = ");
            out.appendNumber(group);
            out.push_back('\n');
        }
        lastGroupPC_ = group;
        append(out, indent_);
        translate(*insn);
        append(out, ";\n");
    }
}

void HlslGenerator::emitLoop(const LoopBlock& loop)
{
    writeLine(loopHead());
    indentIn();
    ++loops;
    emitBlocks(loop.inner);
    --loops;
    indentOut();
    writeLine("}");
}

// A predicate setter's new execute mask applies when its clause ends: the
// instructions after it in its clause run in every lane that ran the
// setter, those that break or continue included. Those are written before
// the `if`, after the condition is taken into EXEC, as every group reads
// before it writes.
void HlslGenerator::emitConditional(const ConditionalBlock& conditional, const ClauseTail& tail)
{
    if (conditional.condition != nullptr)
    {
        writeCopyLines(conditional.condition->groupPC);
    }
    append(out, indent_);
    append(out, tail.count != 0 ? "EXEC = " : "if (");
    if (conditional.condition != nullptr)
    {
        inCondition = true;
        translate(*conditional.condition);
        inCondition = false;
    }
    if (tail.count != 0)
    {
        append(out, ";\n");
        emitInstructions(tail.block->code.first(tail.count));
        writeLine("if (EXEC) {");
        indentIn();
        if (tail.block == conditional.inner.front().get())
        {
            emitInstructions(tail.block->code.subspan(tail.count));
            emitBlocks(conditional.inner, 1);
        }
        else
        {
            emitBlocks(conditional.inner);
        }
    }
    else
    {
        append(out, ") {\n");
        indentIn();
        emitBlocks(conditional.inner);
    }
    indentOut();
    if (!conditional.elseInner.empty())
    {
        writeLine("} else {");
        indentIn();
        emitBlocks(conditional.elseInner);
        indentOut();
    }
    writeLine("}");
}

// From `begin` to the end of the list: a conditional may take the start of
// the block after it.
void HlslGenerator::emitBlocks(const BlockList& blocks, size_t begin)
{
    for (size_t i = begin; i < blocks.size(); ++i)
    {
        const auto& block = blocks[i];
        switch (block->kind)
        {
        case BlockKind::Code:
            emitCode(static_cast<const CodeBlock&>(*block));
            break;
        case BlockKind::Loop:
            emitLoop(static_cast<const LoopBlock&>(*block));
            break;
        case BlockKind::Conditional:
        {
            const ClauseTail tail = clauseTail(blocks, i);
            emitConditional(static_cast<const ConditionalBlock&>(*block), tail);
            if (tail.count != 0 && i + 1 < blocks.size() && tail.block == blocks[i + 1].get())
            {
                emitInstructions(tail.block->code.subspan(tail.count));
                ++i;
            }
            break;
        }
        }
    }
}

namespace
{

// How many instructions at the start of `code` belong to the clause of `condition`.
size_t clauseInstructions(const Instruction& condition, std::span<Instruction* const> code)
{
    size_t count = 0;
    while (count < code.size() && code[count]->cfPC == condition.cfPC &&
           (code[count]->type == InstructionType::Alu || code[count]->type == InstructionType::AluReduction))
    {
        ++count;
    }
    return count;
}

// Whether `blocks` is only the break or continue that the condition's own
// clause takes when it ends.
bool isClauseExit(const Instruction& condition, const BlockList& blocks)
{
    if (blocks.size() != 1 || blocks.front()->kind != BlockKind::Code)
    {
        return false;
    }
    const auto& code = static_cast<const CodeBlock&>(*blocks.front()).code;
    if (code.size() != 1 || code.front()->type != InstructionType::Cf || code.front()->cfPC != condition.cfPC)
    {
        return false;
    }
    const auto& cf = static_cast<const CfInstruction&>(*code.front());
    return cf.inserted &&
           (cf.id == static_cast<int32_t>(CfInst::LoopBreak) || cf.id == static_cast<int32_t>(CfInst::LoopContinue));
}

} // namespace

ClauseTail clauseTail(const BlockList& blocks, size_t index)
{
    if (index >= blocks.size() || blocks[index]->kind != BlockKind::Conditional)
    {
        return {};
    }
    const auto& conditional = static_cast<const ConditionalBlock&>(*blocks[index]);
    const AluInstruction* condition = conditional.condition;
    if (condition == nullptr || !condition->updateExecuteMask || conditional.inner.empty())
    {
        return {};
    }
    const Block* first = conditional.inner.front().get();
    if (isClauseExit(*condition, conditional.inner) && conditional.elseInner.empty())
    {
        if (index + 1 >= blocks.size() || blocks[index + 1]->kind != BlockKind::Code)
        {
            return {};
        }
        first = blocks[index + 1].get();
    }
    else if (first->kind != BlockKind::Code)
    {
        return {};
    }
    const auto* code = static_cast<const CodeBlock*>(first);
    const size_t count = clauseInstructions(*condition, code->code);
    return count != 0 ? ClauseTail{code, count} : ClauseTail{};
}

void HlslGenerator::emit()
{
    emitBlocks(shader.blocks);
}

void HlslGenerator::writeUnimplemented(const char* name, std::string_view form, int32_t id)
{
    append(out, "// Unimplemented ");
    if (name != nullptr)
    {
        append(out, name);
    }
    else
    {
        // Only an instruction built by hand lacks a table name; say what it was.
        out.format("__UNK_{}({})__", form, id);
    }
}

void HlslGenerator::writeLoopExit(const CfInstruction&, std::string_view statement)
{
    append(out, statement);
}

using CfRow = TranslatorRow<CfInstruction, CfInst>;

// The breaks and continues inside the loops that emitLoop opens.
constinit const TranslatorTable<CfInstruction, CfInst, cfLimit> cfTranslators = {
    CfRow{CfInst::LoopBreak, [](HlslGenerator& g, const CfInstruction& i) { g.writeLoopExit(i, "break;"); }},
    CfRow{CfInst::LoopContinue, [](HlslGenerator& g, const CfInstruction& i) { g.writeLoopExit(i, "continue;"); }},
};

void HlslGenerator::translate(const Instruction& insn)
{
    const auto named = [](const NameTable& table) { return [&table](uint32_t id) { return findName(table, id); }; };
    switch (insn.type)
    {
    case InstructionType::Cf:
        dispatch(*this, cfTranslators, static_cast<const CfInstruction&>(insn), named(cfNames), "CF");
        break;
    case InstructionType::Alu:
    {
        const auto& alu = static_cast<const AluInstruction&>(insn);
        if (alu.encoding == AluEncoding::Op3)
        {
            dispatch(
                *this, op3Translators, alu, [](uint32_t id) { return findOp3Opcode(id).name; }, "OP3");
        }
        else
        {
            dispatch(
                *this, op2Translators, alu, [](uint32_t id) { return findOp2Opcode(id).name; }, "OP2");
        }
        break;
    }
    case InstructionType::Tex:
        dispatch(*this, texTranslators, static_cast<const TexInstruction&>(insn), named(texNames), "TEX");
        break;
    case InstructionType::Export:
        dispatch(*this, exportTranslators, static_cast<const ExportInstruction&>(insn), named(exportNames), "EXP");
        break;
    case InstructionType::AluReduction:
        dispatch(
            *this, reductionTranslators, static_cast<const AluReductionInstruction&>(insn),
            [](uint32_t id) { return findOp2Opcode(id).name; }, "OP2");
        break;
    }
}

std::string_view HlslGenerator::pvPrefix(int32_t group) const
{
    if ((groupReads(group) & readsPv) == 0)
    {
        return {};
    }
    return (groupReads(group - 1) & readsPv) != 0 ? "PVo." : "PV.";
}

std::string_view HlslGenerator::psPrefix(int32_t group) const
{
    if ((groupReads(group) & readsPs) == 0)
    {
        return {};
    }
    return (groupReads(group - 1) & readsPs) != 0 ? "PSo = " : "PS = ";
}

void generateHlsl(const Shader& shader, text::TextSink& out)
{
    HlslGenerator(shader, out).emit();
}

std::string generateHlsl(const Shader& shader)
{
    text::TextSink out;
    generateHlsl(shader, out);
    return out.text();
}

} // namespace latte::shadir
