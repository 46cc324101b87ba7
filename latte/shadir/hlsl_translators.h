// The walk that writes a shader's HLSL, its per-opcode translators and the
// writers they share. The walk and the translators write the transcription
// of the `HLSL` section; where the `shader` section writes a form of its own
// (a typed operand, a sample, an export, what valid code needs in place of a
// loose break), they call a hook, which that section's generator overrides.
// Each translator table maps an opcode number to the function that appends
// that instruction's statement (without ";").
#pragma once

#include "latte/opcodes.h"
#include "latte/shadir/hlsl_generator.h"
#include "latte/shadir/instructions.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace latte::shadir
{

// The instructions after a conditional's condition in the condition's own
// clause, where the condition sets the execute mask: they run before the
// mask changes, so they are written before the `if`. They open the taken
// branch after a push, or, where the taken branch is only the break or
// continue that an ALU_BREAK or ALU_CONTINUE clause takes when it ends,
// the code block after the conditional.
struct ClauseTail
{
    const CodeBlock* block = nullptr; // not owned; null when there is none
    size_t count = 0;                 // instructions at the start of `block`
};

// One translation: the walk over the block tree, its indentation and PV/PS
// bookkeeping, and the hooks.
class HlslGenerator
{
public:
    // Every line starts with `indent`, and with three spaces more per open block.
    HlslGenerator(const Shader& shader, text::TextSink& out, std::string_view indent = {});
    HlslGenerator(const HlslGenerator&) = delete;
    HlslGenerator& operator=(const HlslGenerator&) = delete;
    virtual ~HlslGenerator() = default;

    // Writes the whole block tree.
    void emit();

    // Appends the statement of one instruction, without ";" and newline.
    void translate(const Instruction& insn);

    // The destination prefix an ALU instruction of `group` writes for PV
    // ("PV.", "PVo." or nothing) and for PS ("PS = ", "PSo = " or nothing): a
    // group whose result is read stages it when it reads its own predecessor's.
    std::string_view pvPrefix(int32_t group) const;
    std::string_view psPrefix(int32_t group) const;

    // Whether some instruction of the program runs under PRED_SEL.
    bool readsPredicate() const { return readsPredicate_; }

    // The hooks.
    // An operand with its ABS and NEG; writeOperand writes it without them.
    virtual void writeSource(const AluSource& source);
    virtual void writeOperand(const AluSource& source);
    // Where a written ALU result goes, after its PV or PS prefix: "R1.x = ".
    virtual void writeRegisterDestination(const AluInstruction& alu);
    // Around the value of an ALU result, inside the register assignment.
    virtual void openResult() {}
    virtual void closeResult() {}
    virtual void writeSample(const TexInstruction& tex, std::string_view method, bool compare);
    virtual void writeExport(const ExportInstruction& exp);
    virtual void writeVertexFetch(const TexInstruction& tex);
    // The line that opens a loop.
    virtual std::string_view loopHead() const { return "while (true) {"; }
    // What a KILL does where its comparison holds.
    virtual void writeKill() { out.append("discard"); }
    // LOOP_BREAK and LOOP_CONTINUE: `statement` is "break;" or "continue;".
    virtual void writeLoopExit(const CfInstruction& cf, std::string_view statement);
    // An instruction without a translator; `name` is null for one built by hand.
    virtual void writeUnimplemented(const char* name, std::string_view form, int32_t id);

    text::TextSink& out;
    const Shader& shader;
    bool inCondition = false; // translating the condition of an `if`
    uint32_t loops = 0;       // open `while` blocks

private:
    void writeLine(std::string_view text);
    void indentIn();
    void indentOut();
    void writeCopyLines(int32_t group);
    void emitBlocks(const BlockList& blocks, size_t begin = 0);
    void emitCode(const CodeBlock& block);
    void emitInstructions(std::span<Instruction* const> code);
    void emitLoop(const LoopBlock& loop);
    void emitConditional(const ConditionalBlock& conditional, const ClauseTail& tail);
    // Whether group `group` + 1 reads the PV (bit 0) or the PS (bit 1) of `group`.
    uint8_t groupReads(int32_t group) const;

    std::string indent_;
    uint32_t depth_ = 0;         // open `while` and `if` blocks, counted past the indentation cap too
    int32_t lastGroupPC_ = -1;   // groupPC of the last code-block instruction
    int32_t copiedGroupPC_ = -1; // the last group whose copy lines were written
    // The shader's pvUsedGroups and psUsedGroups as bits, by group + 1, so
    // that the walk looks them up by index.
    std::vector<uint8_t> groupReads_;
    bool readsPredicate_ = false;
};

// The tail of the conditional at `blocks[index]`.
ClauseTail clauseTail(const BlockList& blocks, size_t index);

template <typename Insn>
using Translator = void (*)(HlslGenerator&, const Insn&);

// One more than the largest opcode number of a table's rows.
constexpr size_t opcodeLimit(std::initializer_list<uint32_t> ids)
{
    size_t limit = 0;
    for (const uint32_t id : ids)
    {
        limit = std::max(limit, size_t(id) + 1);
    }
    return limit;
}
#define LATTE_OPCODE_NUMBER(name, id, ...) id,
inline constexpr size_t cfLimit = opcodeLimit({LATTE_CF_INSTS(LATTE_OPCODE_NUMBER)});
inline constexpr size_t exportLimit = opcodeLimit({LATTE_EXPORT_INSTS(LATTE_OPCODE_NUMBER)});
inline constexpr size_t op2Limit = opcodeLimit({LATTE_OP2_INSTS(LATTE_OPCODE_NUMBER)});
inline constexpr size_t op3Limit = opcodeLimit({LATTE_OP3_INSTS(LATTE_OPCODE_NUMBER)});
inline constexpr size_t texLimit = opcodeLimit({LATTE_TEX_INSTS(LATTE_OPCODE_NUMBER)});
#undef LATTE_OPCODE_NUMBER

// A translator row names its opcode by its enumerator.
template <typename Insn, typename Opcode>
struct TranslatorRow
{
    Opcode opcode;
    Translator<Insn> translate;
};

// The translators of one opcode field, indexed by opcode number; null where
// an opcode has none. Made at compile time, so constant from the start.
template <typename Insn, typename Opcode, size_t Size>
class TranslatorTable
{
public:
    constexpr TranslatorTable(std::initializer_list<TranslatorRow<Insn, Opcode>> rows)
    {
        for (const TranslatorRow<Insn, Opcode>& row : rows)
        {
            entries_.at(static_cast<size_t>(row.opcode)) = row.translate;
        }
    }

    // The translator of opcode `id`, or null.
    Translator<Insn> find(int32_t id) const { return id >= 0 && size_t(id) < Size ? entries_[size_t(id)] : nullptr; }

private:
    std::array<Translator<Insn>, Size> entries_{};
};

extern const TranslatorTable<CfInstruction, CfInst, cfLimit> cfTranslators;
extern const TranslatorTable<AluInstruction, Op2Inst, op2Limit> op2Translators;
extern const TranslatorTable<AluInstruction, Op3Inst, op3Limit> op3Translators;
// DOT4: the reduction of the x, y, z and w slots that compute it.
extern const TranslatorTable<AluReductionInstruction, Op2Inst, op2Limit> reductionTranslators;
extern const TranslatorTable<TexInstruction, TexInst, texLimit> texTranslators;
extern const TranslatorTable<ExportInstruction, ExportInst, exportLimit> exportTranslators;

// The translator of an ALU instruction, from the table of its form.
inline Translator<AluInstruction> aluTranslator(const AluInstruction& alu)
{
    return alu.encoding == AluEncoding::Op3 ? op3Translators.find(alu.id) : op2Translators.find(alu.id);
}

inline void append(text::TextSink& out, std::string_view text)
{
    out.append(text);
}

inline void appendNumber(text::TextSink& out, int64_t value)
{
    out.appendNumber(value);
}

// "x", "y", "z" or "w" for 0 to 3; nothing for any other value.
void writeChannel(text::TextSink& out, int32_t chan);

// The guard of a predicated instruction, the PV/PS and register assignments,
// then the openers of the output modifier and the clamp.
void writeDestBegin(HlslGenerator& generator, const AluInstruction& alu);
// The same with the PV channel given: a reduction member's own unit.
void writeDestBeginOnChannel(HlslGenerator& generator, const AluInstruction& alu, int32_t pvChannel);

// The KILL comparisons.
bool isKill(const AluInstruction& alu);
// The closers of the clamp and the output modifier.
void writeDestEnd(HlslGenerator& generator, const AluInstruction& alu);

// The bits of a constant after ABS (clear the sign bit) and NEG (flip it).
uint32_t applySignModifiers(uint32_t bits, bool abs, bool neg);
// The operation that applies an integer operand's ABS and NEG to its word:
// " | 0x80000000" for both, " & 0x7FFFFFFF" for ABS, " ^ 0x80000000" for NEG.
std::string_view signModifierOperation(const AluSource& source);

// A float constant's text: six decimals where they give the single back
// exactly, else the shortest text that does; then "f".
void writeFloatConstant(text::TextSink& out, uint32_t bits);

// The index register of a relative operand: "AR.x" to "AR.w" or "AL".
void writeIndexRegister(text::TextSink& out, int32_t indexMode);

// PRED_SEL: the instruction runs only where the predicate is zero, or one.
inline constexpr int32_t predSelZero = 2;
inline constexpr int32_t predSelOne = 3;

// "R" and the register, then its component selects up to the first constant
// or masked one; returns how many selects were taken (0 to 4).
int writeRegisterSelect(text::TextSink& out, uint32_t gpr, const std::array<int32_t, 4>& sel);
// The swizzle of the first `count` components: ".x", ".xy", ... or nothing.
void writeSwizzleCount(text::TextSink& out, int count);

} // namespace latte::shadir
