// The per-opcode translators of the HLSL generator and the writers they
// share. Each table maps an opcode number to the function that appends that
// instruction's statement (without ";"); the tables are filled on first use
// and constant afterwards.
#pragma once

#include "latte/opcodes.h"
#include "latte/shadir/hlsl_generator.h"
#include "latte/shadir/instructions.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string_view>

namespace latte::shadir
{

template <typename Insn>
using Translator = void (*)(HlslGenerator&, const Insn&);

template <typename Insn>
using TranslatorTable = std::map<uint32_t, Translator<Insn>>;

const TranslatorTable<CfInstruction>& cfTranslators();
const TranslatorTable<AluInstruction>& op2Translators();
const TranslatorTable<AluInstruction>& op3Translators();
const TranslatorTable<AluReductionInstruction>& reductionTranslators();
const TranslatorTable<TexInstruction>& texTranslators();
const TranslatorTable<ExportInstruction>& exportTranslators();

// A translator row names its opcode as the opcode tables do, so that no
// opcode number is written twice.
template <typename Insn>
struct TranslatorRow
{
    const char* name;
    Translator<Insn> translate;
};

template <typename Insn, typename OpcodeTable>
TranslatorTable<Insn> translatorsByName(const OpcodeTable& opcodes, std::initializer_list<TranslatorRow<Insn>> rows)
{
    TranslatorTable<Insn> table;
    for (const TranslatorRow<Insn>& row : rows)
    {
        table.emplace(opcodeId(opcodes, row.name), row.translate);
    }
    return table;
}

inline void append(TextSink& out, std::string_view text)
{
    out.append(text);
}

inline void appendNumber(TextSink& out, int64_t value)
{
    out.appendNumber(value);
}

// Emits the shader's block tree with the generator's switches.
void emitBody(HlslGenerator& generator);

// "x", "y", "z" or "w" for 0 to 3; nothing for any other value.
void writeChannel(HlslGenerator& generator, int32_t chan);

// The guard of a predicated instruction, the PV/PS and register assignments,
// then the openers of the output modifier and the clamp.
void writeDestBegin(HlslGenerator& generator, const AluInstruction& alu);
// The closers of the clamp and the output modifier.
void writeDestEnd(HlslGenerator& generator, const AluInstruction& alu);

void writeSource(HlslGenerator& generator, const AluSource& source);
void writeFloat4(HlslGenerator& generator, const AluSource& s0, const AluSource& s1, const AluSource& s2,
                 const AluSource& s3);

// "R" and the register, then its component selects up to the first constant
// or masked one; returns how many selects were taken (0 to 4).
int writeRegisterSelect(HlslGenerator& generator, uint32_t gpr, const std::array<int32_t, 4>& sel);
// The swizzle of the first `count` components: ".x", ".xy", ... or nothing.
void writeSwizzleCount(HlslGenerator& generator, int count);

} // namespace latte::shadir
