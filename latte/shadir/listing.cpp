// The block listing, written line by line so that it interleaves correctly
// with whatever else the program writes to the same stream.
#include "latte/shadir/listing.h"

#include <fmt/format.h>

#include <cstdio>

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

// Lines are formatted into a buffer on the stack: the listing makes no heap
// string per line.
using LineBuffer = fmt::memory_buffer;

void appendInstruction(LineBuffer& line, const Instruction& insn)
{
    fmt::format_to(fmt::appender(line), "{} {}", insn.cfPC, nameOf(insn));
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
                LineBuffer line;
                appendInstruction(line, *insn);
                writeLine(out, fmt::string_view(line.data(), line.size()));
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
            LineBuffer line;
            fmt::format_to(fmt::appender(line), "if(");
            if (conditional.condition != nullptr)
            {
                appendInstruction(line, *conditional.condition);
            }
            fmt::format_to(fmt::appender(line), ") {{");
            writeLine(out, fmt::string_view(line.data(), line.size()));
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
