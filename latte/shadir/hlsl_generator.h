// The HLSL translation of a shader's block tree: one statement per
// instruction, a comment where each ALU group or fetch begins, `while (true)`
// loops and `if`/`else` for the structure. Nothing is declared; registers,
// PV/PS and their staging copies, constants, textures and outputs are used by
// name only.
#pragma once

#include "latte/shadir/shader.h"
#include "latte/text_sink.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace latte::shadir
{

// The state of one translation.
struct HlslGenerator
{
    TextSink& out;            // where the text goes
    std::string indent;       // three spaces per open `while` or `if`, up to maxIndentLevels
    int32_t lastGroupPC = -1; // groupPC of the last code-block instruction
    const Shader* shader = nullptr;
    uint32_t depth = 0;       // open `while` and `if` blocks, counted past the indentation cap too
    bool inCondition = false; // translating the condition of an `if`
};

// The whole HLSL text of `shader`.
std::string generateHlsl(const Shader& shader);

// Writes the HLSL text of `shader` to `out` as it is made, so that a long
// text is never held whole.
void generateHlsl(const Shader& shader, TextSink& out);

// Appends the statement of one instruction, without ";" and newline.
void translateInstruction(HlslGenerator& generator, const Instruction& insn);

// The destination prefix an ALU instruction of `group` writes for PV ("PV.",
// "PVo." or nothing) and for PS ("PS = ", "PSo = " or nothing): a group whose
// result is read stages it when it reads its own predecessor's.
std::string_view pvPrefix(const HlslGenerator& generator, int32_t group);
std::string_view psPrefix(const HlslGenerator& generator, int32_t group);

} // namespace latte::shadir
