// The three sections that shader-lister prints for one shader block.
#pragma once

#include "latte/text_sink.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace shader_lister
{

// Which sections are printed; they always come in this order.
struct Sections
{
    bool disassembly = true;
    bool blocks = true;
    bool hlsl = true;
};

// Writes the chosen sections of one program, each under its banner, as they
// are made.
void printShaderSections(const uint8_t* program, size_t size, latte::TextSink& out, const Sections& sections = {});

// Writes `text` and a newline.
void writeLine(latte::TextSink& out, std::string_view text);

} // namespace shader_lister
