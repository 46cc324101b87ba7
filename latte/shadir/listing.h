// The block listing: one line per placed instruction, loops and conditionals
// written as braces, with no indentation.
#pragma once

#include "latte/shadir/blocks.h"
#include "text/text_sink.h"

namespace latte::shadir
{

// Writes the listing of `blocks` to `out`.
void printBlocks(const BlockList& blocks, text::TextSink& out);

} // namespace latte::shadir
