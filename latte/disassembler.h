// The text disassembly of one shader program.
#pragma once

#include "latte/text_sink.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace latte
{

// The "Disassembly" text of a program given as its raw little-endian bytes:
// one line per CF instruction in slot order, each clause's instructions under
// its CF line. Empty for an empty program; otherwise every line ends with a
// newline. Never reads outside the bytes given. Written to `out` as it is
// made, so that a long text is never held whole.
void disassembleProgram(const uint8_t* program, size_t size, TextSink& out);

// The same text as one string.
std::string disassembleProgram(const uint8_t* program, size_t size);

} // namespace latte
