// How deep the texts and the IR follow nested flow.
#pragma once

#include <cstdint>

namespace latte
{

// Loops and conditionals nested deeper than this stay plain instructions in
// the IR, so that a recursive walk over it cannot exhaust the stack on a
// crafted program. The hardware's own flow stack is far shallower, so real
// programs never come near it.
inline constexpr uint32_t maxNesting = 256;

// Every section's text indents no further than this many levels: within the
// file's budget of instructions, a line then carries at most a few hundred
// bytes, however deep the program nests.
inline constexpr uint32_t maxIndentLevels = 32;

} // namespace latte
