// The text disassembly of one shader program.
#pragma once

#include "latte/decoded.h"
#include "latte/text_sink.h"

#include <cstddef>
#include <cstdint>

namespace latte
{

// The "Disassembly" text of a decoded program: one line per CF instruction in
// slot order, each clause's instructions under its CF line. Empty for an
// empty program; otherwise every line ends with a newline. Written to `out` as
// it is made, so that a long text is never held whole.
void disassembleProgram(const DecodedProgram& program, TextSink& out);

// The same of a program given as its raw little-endian bytes, decoded first.
void disassembleProgram(const uint8_t* program, size_t size, TextSink& out);

} // namespace latte
