// The block listing, line by line into the sink, which decides when the text
// reaches the stream.
#include "latte/shadir/listing.h"

#include <string_view>

namespace latte::shadir
{
namespace
{

void writeLine(text::TextSink& out, std::string_view text)
{
    out.append(text);
    out.push_back('\n');
}

// Every instruction the builder makes has a name; this only keeps a
// hand-built one from crashing the listing.
const char* nameOf(const Instruction& insn)
{
    return insn.name != nullptr ? insn.name : "__UNK__";
}

void writeInstruction(text::TextSink& out, const Instruction& insn)
{
    out.appendNumber(insn.cfPC);
    out.push_back(' ');
    out.append(nameOf(insn));
}

} // namespace

void printBlocks(const BlockList& blocks, text::TextSink& out)
{
    for (const auto& block : blocks)
    {
        switch (block->kind)
        {
        case BlockKind::Code:
            for (const Instruction* insn : static_cast<const CodeBlock&>(*block).code)
            {
                writeInstruction(out, *insn);
                writeLine(out, "");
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
            out.append("if(");
            if (conditional.condition != nullptr)
            {
                writeInstruction(out, *conditional.condition);
            }
            writeLine(out, ") {");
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
