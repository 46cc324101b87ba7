// The two HLSL texts of a shader's block tree, made by one walk of the tree.
// The `HLSL` section is a transcription: one statement per instruction, a
// comment where each ALU group or fetch begins, `while (true)` loops and
// `if`/`else` for the structure, and nothing declared: registers, PV/PS and
// their staging copies, constants, textures and outputs are used by name only.
// The `shader` section is a complete shader: what the program uses is found
// first, in a pass over the tree that writes nothing; its declarations and
// entry point are written from that, and then the same walk writes the body
// with each operand typed as its opcode reads it. Both texts go to the sink as
// they are made.
#pragma once

#include "latte/shadir/shader.h"
#include "text/text_sink.h"

#include <string>

namespace latte::shadir
{

enum class ShaderStage
{
    Vertex,
    Pixel,
};

// The transcription of `shader`.
void generateHlsl(const Shader& shader, text::TextSink& out);
std::string generateHlsl(const Shader& shader);

// A complete HLSL shader for `shader`: the declarations of what it uses, and
// an entry point whose inputs are the registers it reads before writing them
// and whose outputs are its exports, around the body.
void generateHlslShader(const Shader& shader, ShaderStage stage, text::TextSink& out);
std::string generateHlslShader(const Shader& shader, ShaderStage stage);

} // namespace latte::shadir
