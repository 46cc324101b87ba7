// The HLSL translation of a shader's block tree: one statement per
// instruction, a comment where each ALU group or fetch begins, `while (true)`
// loops and `if`/`else` for the structure. Nothing is declared; registers,
// PV/PS and their staging copies, constants, textures and outputs are used by
// name only.
#pragma once

#include "latte/shadir/shader.h"
#include "latte/text_sink.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace latte::shadir
{

enum class ShaderStage
{
    Vertex,
    Pixel,
};

// What the body of a compilable shader reads and writes, gathered as it is
// written, so that the declarations name exactly that.
struct HlslUses
{
    static constexpr uint32_t registerCount = 128;
    std::array<uint8_t, registerCount> writtenChannels{}; // a bit per channel written so far
    std::bitset<registerCount> registers;                 // read or written
    std::bitset<registerCount> inputs;                    // read before written
    bool relativeRegisters = false;
    bool constantFile = false;
    std::array<bool, 2> constantCache{};
    bool previousVector = false;
    bool previousScalar = false;
    bool addressRegister = false;
    bool loopIndex = false;
    bool predicate = false;
    std::set<uint32_t> textures;
    std::set<uint32_t> samplers;
    std::set<uint32_t> comparisonSamplers;
    std::set<std::pair<uint32_t, uint32_t>> outputs; // (ExportType, array base)

    void read(uint32_t gpr, int32_t chan);
    void write(uint32_t gpr, int32_t chan);
};

// The state of one translation.
struct HlslGenerator
{
    TextSink& out;            // where the text goes
    std::string indent;       // three spaces per open `while` or `if`, up to maxIndentLevels
    int32_t lastGroupPC = -1; // groupPC of the last code-block instruction
    const Shader* shader = nullptr;
    uint32_t depth = 0;       // open `while` and `if` blocks, counted past the indentation cap too
    bool inCondition = false; // translating the condition of an `if`
    uint32_t loops = 0;       // open `while` blocks
    // Set for the `shader` section: every operand is typed as its opcode
    // reads it, registers and constants are arrays of 32-bit words, and the
    // texts the transcription leaves odd are written as valid code.
    HlslUses* uses = nullptr;
    ShaderStage stage = ShaderStage::Pixel;

    bool compilable() const { return uses != nullptr; }
};

// The whole HLSL text of `shader`.
std::string generateHlsl(const Shader& shader);

// Writes the HLSL text of `shader` to `out` as it is made, so that a long
// text is never held whole.
void generateHlsl(const Shader& shader, TextSink& out);

// A complete HLSL shader for `shader`: the declarations of what it uses, and
// an entry point whose inputs are the registers it reads before writing them
// and whose outputs are its exports, around the same body as generateHlsl's.
std::string generateHlslShader(const Shader& shader, ShaderStage stage);
void generateHlslShader(const Shader& shader, ShaderStage stage, TextSink& out);

// Appends the statement of one instruction, without ";" and newline.
void translateInstruction(HlslGenerator& generator, const Instruction& insn);

// The destination prefix an ALU instruction of `group` writes for PV ("PV.",
// "PVo." or nothing) and for PS ("PS = ", "PSo = " or nothing): a group whose
// result is read stages it when it reads its own predecessor's.
std::string_view pvPrefix(const HlslGenerator& generator, int32_t group);
std::string_view psPrefix(const HlslGenerator& generator, int32_t group);

} // namespace latte::shadir
