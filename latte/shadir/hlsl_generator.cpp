// The walk over the block tree, the group comments and PV/PS copy lines,
// indentation, the breaks and continues of loops, and the dispatch of each
// instruction to its translator.
#include "latte/shadir/hlsl_generator.h"

#include "latte/nesting.h"
#include "latte/opcodes.h"
#include "latte/shadir/hlsl_translators.h"

namespace latte::shadir
{
namespace
{

constexpr std::string_view indentStep = "   ";

void writeLine(HlslGenerator& generator, std::string_view text)
{
    append(generator.out, generator.indent);
    append(generator.out, text);
    generator.out.push_back('\n');
}

// Blocks nested past the cap indent no further, so that a deeply nested
// program cannot make every line of its text that much longer.
void indentIn(HlslGenerator& generator)
{
    if (++generator.depth <= maxIndentLevels)
    {
        generator.indent += indentStep;
    }
}

void indentOut(HlslGenerator& generator)
{
    if (generator.depth == 0)
    {
        return;
    }
    if (generator.depth-- <= maxIndentLevels && generator.indent.size() >= indentStep.size())
    {
        generator.indent.resize(generator.indent.size() - indentStep.size());
    }
}

bool holds(const GroupSet& groups, int32_t group)
{
    return groups.contains(group);
}

void emitBlocks(HlslGenerator& generator, const BlockList& blocks);

// The lines that make the previous group's staged PV and PS visible, before
// the first statement of a group, or before a condition that opens it and so
// is the first to read them.
void writeCopyLines(HlslGenerator& generator, int32_t group)
{
    if (group == -1 || generator.lastGroupPC >= group)
    {
        return;
    }
    const Shader& shader = *generator.shader;
    if (holds(shader.pvUsedGroups, group - 1) && holds(shader.pvUsedGroups, group - 2))
    {
        writeLine(generator, "PV = PVo;");
    }
    if (holds(shader.psUsedGroups, group - 1) && holds(shader.psUsedGroups, group - 2))
    {
        writeLine(generator, "PS = PSo;");
    }
}

void emitCode(HlslGenerator& generator, const CodeBlock& block)
{
    for (const Instruction* insn : block.code)
    {
        const int32_t group = insn->groupPC;
        if (group != -1 && generator.lastGroupPC < group)
        {
            writeCopyLines(generator, group);
            append(generator.out, generator.indent);
            generator.out.append("// groupPC = ");
            generator.out.appendNumber(group);
            generator.out.push_back('\n');
        }
        generator.lastGroupPC = group;
        append(generator.out, generator.indent);
        translateInstruction(generator, *insn);
        append(generator.out, ";\n");
    }
}

void emitLoop(HlslGenerator& generator, const LoopBlock& loop)
{
    writeLine(generator, "while (true) {");
    indentIn(generator);
    ++generator.loops;
    emitBlocks(generator, loop.inner);
    --generator.loops;
    indentOut(generator);
    writeLine(generator, "}");
}

void emitConditional(HlslGenerator& generator, const ConditionalBlock& conditional)
{
    if (conditional.condition != nullptr)
    {
        writeCopyLines(generator, conditional.condition->groupPC);
    }
    append(generator.out, generator.indent);
    append(generator.out, "if (");
    if (conditional.condition != nullptr)
    {
        generator.inCondition = true;
        translateInstruction(generator, *conditional.condition);
        generator.inCondition = false;
    }
    append(generator.out, ") {\n");
    indentIn(generator);
    emitBlocks(generator, conditional.inner);
    indentOut(generator);
    if (!conditional.elseInner.empty())
    {
        writeLine(generator, "} else {");
        indentIn(generator);
        emitBlocks(generator, conditional.elseInner);
        indentOut(generator);
    }
    writeLine(generator, "}");
}

void emitBlocks(HlslGenerator& generator, const BlockList& blocks)
{
    for (const auto& block : blocks)
    {
        switch (block->kind)
        {
        case BlockKind::Code:
            emitCode(generator, static_cast<const CodeBlock&>(*block));
            break;
        case BlockKind::Loop:
            emitLoop(generator, static_cast<const LoopBlock&>(*block));
            break;
        case BlockKind::Conditional:
            emitConditional(generator, static_cast<const ConditionalBlock&>(*block));
            break;
        }
    }
}

void writeUnimplemented(HlslGenerator& generator, const char* name, std::string_view form, int32_t id)
{
    if (generator.compilable() && generator.inCondition)
    {
        // A condition that cannot be translated must still be an expression.
        append(generator.out, "false /* Unimplemented ");
        append(generator.out, name != nullptr ? name : "");
        append(generator.out, " */");
        return;
    }
    append(generator.out, "// Unimplemented ");
    if (name != nullptr)
    {
        append(generator.out, name);
    }
    else
    {
        // Only an instruction built by hand lacks a table name; say what it was.
        generator.out.format("__UNK_{}({})__", form, id);
    }
}

// Calls the translator of `insn` in `table`, or writes the unimplemented line
// with the opcode's name from `names`.
template <typename Insn, typename Names>
void dispatch(HlslGenerator& generator, const TranslatorTable<Insn>& table, const Insn& insn, const Names& names,
              std::string_view form)
{
    const auto id = static_cast<uint32_t>(insn.id);
    const auto it = table.find(id);
    if (it != table.end())
    {
        it->second(generator, insn);
        return;
    }
    writeUnimplemented(generator, names(id), form, insn.id);
}

} // namespace

namespace
{

// A compiler refuses a break or continue that no loop encloses; the
// transcription writes it wherever the flow put it.
void loopExit(HlslGenerator& generator, const CfInstruction& cf, std::string_view statement)
{
    if (generator.compilable() && generator.loops == 0)
    {
        append(generator.out, "// ");
        append(generator.out, cf.name != nullptr ? cf.name : "");
        append(generator.out, " outside a loop");
        return;
    }
    append(generator.out, statement);
}

} // namespace

// The breaks and continues inside the loops that emitLoop opens.
const TranslatorTable<CfInstruction>& cfTranslators()
{
    using H = HlslGenerator;
    using I = CfInstruction;
    static const TranslatorTable<CfInstruction> table =
        translatorsByName<CfInstruction>(cfNames,
                                         {
                                             {"LOOP_BREAK", [](H& g, const I& i) { loopExit(g, i, "break;"); }},
                                             {"LOOP_CONTINUE", [](H& g, const I& i) { loopExit(g, i, "continue;"); }},
                                         });
    return table;
}

void translateInstruction(HlslGenerator& generator, const Instruction& insn)
{
    const auto named = [](const NameTable& table) { return [&table](uint32_t id) { return findName(table, id); }; };
    switch (insn.type)
    {
    case InstructionType::Cf:
        dispatch(generator, cfTranslators(), static_cast<const CfInstruction&>(insn), named(cfNames), "CF");
        break;
    case InstructionType::Alu:
    {
        const auto& alu = static_cast<const AluInstruction&>(insn);
        if (alu.encoding == AluEncoding::Op3)
        {
            dispatch(
                generator, op3Translators(), alu, [](uint32_t id) { return findOp3Opcode(id).name; }, "OP3");
        }
        else
        {
            dispatch(
                generator, op2Translators(), alu, [](uint32_t id) { return findOp2Opcode(id).name; }, "OP2");
        }
        break;
    }
    case InstructionType::Tex:
        dispatch(generator, texTranslators(), static_cast<const TexInstruction&>(insn), named(texNames), "TEX");
        break;
    case InstructionType::Export:
        dispatch(generator, exportTranslators(), static_cast<const ExportInstruction&>(insn), named(exportNames),
                 "EXP");
        break;
    case InstructionType::AluReduction:
        dispatch(
            generator, reductionTranslators(), static_cast<const AluReductionInstruction&>(insn),
            [](uint32_t id) { return findOp2Opcode(id).name; }, "OP2");
        break;
    }
}

std::string_view pvPrefix(const HlslGenerator& generator, int32_t group)
{
    const GroupSet& used = generator.shader->pvUsedGroups;
    if (!holds(used, group))
    {
        return {};
    }
    return holds(used, group - 1) ? "PVo." : "PV.";
}

std::string_view psPrefix(const HlslGenerator& generator, int32_t group)
{
    const GroupSet& used = generator.shader->psUsedGroups;
    if (!holds(used, group))
    {
        return {};
    }
    return holds(used, group - 1) ? "PSo = " : "PS = ";
}

void HlslUses::read(uint32_t gpr, int32_t chan)
{
    if (gpr >= registerCount)
    {
        return;
    }
    registers.set(gpr);
    if (chan >= 0 && chan < 4 && (writtenChannels[gpr] & (1u << chan)) == 0)
    {
        inputs.set(gpr);
    }
}

void HlslUses::write(uint32_t gpr, int32_t chan)
{
    if (gpr >= registerCount)
    {
        return;
    }
    registers.set(gpr);
    if (chan >= 0 && chan < 4)
    {
        writtenChannels[gpr] = uint8_t(writtenChannels[gpr] | (1u << chan));
    }
}

void emitBody(HlslGenerator& generator)
{
    // Fill every table before the first translation rather than midway.
    cfTranslators();
    op2Translators();
    op3Translators();
    reductionTranslators();
    texTranslators();
    exportTranslators();
    emitBlocks(generator, generator.shader->blocks);
}

void generateHlsl(const Shader& shader, TextSink& out)
{
    HlslGenerator generator{out, {}, -1, &shader};
    emitBody(generator);
}

std::string generateHlsl(const Shader& shader)
{
    TextSink out;
    generateHlsl(shader, out);
    return out.text();
}

} // namespace latte::shadir
