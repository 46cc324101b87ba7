// The sections that shader-lister prints for one shader block.
#pragma once

#include "latte/shadir/hlsl_generator.h"
#include "text/text_sink.h"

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
    // A complete shader that a compiler accepts; only printed when asked for.
    bool shader = false;
    // The Disassembly's lines led by the offset and the words they come from.
    bool words = false;
};

// Writes the chosen sections of one program, each under its banner, as they
// are made.
// `stage` is the kind of program, which the compilable shader's entry point
// depends on.
void printShaderSections(const uint8_t* program, size_t size, text::TextSink& out, const Sections& sections = {},
                         latte::shadir::ShaderStage stage = latte::shadir::ShaderStage::Pixel);

// Writes `text` and a newline.
void writeLine(text::TextSink& out, std::string_view text);

} // namespace shader_lister
