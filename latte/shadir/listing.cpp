// The block listing, written line by line so that it interleaves correctly
// with whatever else the program writes to the same stream.
#include "latte/shadir/listing.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

namespace latte::shadir
{
namespace
{

void writeLine(std::FILE* out, fmt::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

// Every instruction the builder makes has a name; this only keeps a
// hand-built one from crashing the listing.
const char* nameOf(const Instruction& insn)
{
    return insn.name != nullptr ? insn.name : "__UNK__";
}

std::string instructionText(const Instruction& insn)
{
    return fmt::format("{} {}", insn.cfPC, nameOf(insn));
}

} // namespace

void printBlocks(const BlockList& blocks, std::FILE* out)
{
    for (const auto& block : blocks)
    {
        switch (block->kind)
        {
        case BlockKind::Code:
            for (const Instruction* insn : static_cast<const CodeBlock&>(*block).code)
            {
                writeLine(out, instructionText(*insn));
            }
            break;
        case BlockKind::Loop:
            writeLine(out, "while(true) { // START_LOOP ");
            printBlocks(static_cast<const LoopBlock&>(*block).inner, out);
            writeLine(out, "} // END_LOOP ");
            break;
        case BlockKind::Conditional:
        {
            const auto& conditional = static_cast<const ConditionalBlock&>(*block);
            const std::string condition =
                conditional.condition != nullptr ? instructionText(*conditional.condition) : "";
            writeLine(out, fmt::format("if({}) {{", condition));
            printBlocks(conditional.inner, out);
            if (!conditional.elseInner.empty())
            {
                writeLine(out, "} else {");
                printBlocks(conditional.elseInner, out);
            }
            writeLine(out, "} // END_COND ");
            break;
        }
        }
    }
}

} // namespace latte::shadir
