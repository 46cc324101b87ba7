// The text disassembly of one shader program.
#pragma once

#include "latte/decoded.h"
#include "text/text_sink.h"

#include <cstddef>
#include <cstdint>

namespace latte
{

// The "Disassembly" text of a decoded program: one line per CF instruction in
// slot order, each clause's instructions under its CF line. Empty for an
// empty program; otherwise every line ends with a newline. Written to `out` as
// it is made, so that a long text is never held whole.
void disassembleProgram(const DecodedProgram& program, text::TextSink& out);

// The same listing with every line that the program's words give led by the
// byte offset of its slot and the slot's two words; a slot that gives no line
// of its own (a literal slot, the second slot of a fetch) gets a line of its
// offset and words alone. `bytes` are the program that `program` was decoded
// from.
void disassembleProgramWords(const DecodedProgram& program, const uint8_t* bytes, size_t size, text::TextSink& out);

// The same of a program given as its raw little-endian bytes, decoded first.
void disassembleProgram(const uint8_t* program, size_t size, text::TextSink& out);

} // namespace latte
