// How deep the texts and the IR follow nested flow.
#pragma once

#include <cstdint>

namespace latte
{

// Loops nested deeper than this indent no further in the disassembly, and
// loops and conditionals nested deeper stay plain instructions in the IR, so
// that a crafted program can neither make a text grow as the square of its
// length nor a recursive walk over the IR exhaust the stack. The hardware's
// own flow stack is far shallower, so real programs never come near it.
inline constexpr uint32_t maxNesting = 256;

} // namespace latte
