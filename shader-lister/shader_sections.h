// The three sections that shader-lister prints for one shader block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace shader_lister
{

// Writes the "Disassembly", "Blocks" and "HLSL" sections of one program.
void printShaderSections(const uint8_t* program, size_t size, std::FILE* out);

// Writes `text` and a newline, and flushes, so that a crash or a kill later
// never loses a line already printed.
void writeLine(std::FILE* out, std::string_view text);

} // namespace shader_lister
