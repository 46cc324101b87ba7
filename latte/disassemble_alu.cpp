// ALU clause printer: the clause header, then one line per ALU instruction,
// with groups separated by an empty line.
#include "latte/disassembly_state.h"
#include "latte/opcodes.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

namespace latte
{
namespace
{

// One operand as the listing shows it: a source, or the destination in the
// same form.
struct Operand
{
    uint32_t sel = 0;
    bool rel = false;
    uint32_t indexMode = 0;
    uint32_t chan = 0;
    bool neg = false;
    bool abs = false;
};

Operand operandOf(const DecodedSource& source, uint32_t indexMode)
{
    return Operand{source.sel, source.rel, indexMode, source.chan, source.neg, source.abs};
}

constexpr std::string_view unitNames = "xyzwt";
constexpr std::string_view chanNames[] = {".x", ".y", ".z", ".w"};
constexpr std::string_view bankSwizzleNames[] = {"",         " VEC_021", " VEC_120", " VEC_102",
                                                 " VEC_201", " VEC_210", "",         ""};
// PRED_SEL: 0 runs always, 2 where the predicate is zero, 3 where it is one; 1 names nothing.
constexpr std::string_view predSelNames[] = {"", " __UNK_PRED_SEL(1)__", " Pred_sel_zero", " Pred_sel_one"};
constexpr std::string_view omodNames[] = {"", " OMOD_M2", " OMOD_M4", " OMOD_D2"};
constexpr size_t nameField = 16;

// How an instruction reads its literals: the bits of a single, or of a signed
// or unsigned integer.
enum class LiteralType
{
    Float,
    Int,
    Uint,
};

LiteralType literalType(const AluOpcodeInfo& info)
{
    if (hasFlag(info.flags, AluOpcodeFlags::IntIn))
    {
        return LiteralType::Int;
    }
    return hasFlag(info.flags, AluOpcodeFlags::UintIn) ? LiteralType::Uint : LiteralType::Float;
}

// A literal as text that reads back to its 32 bits: an integer as a decimal
// number, a single as C's %g of it widened to double when those six digits
// give it back, else as the shortest text that does. A NaN keeps "nan" or
// "-nan", whose payload no decimal text can carry.
void writeLiteral(DisassemblyState& state, uint32_t word, LiteralType type)
{
    switch (type)
    {
    case LiteralType::Int:
        state.output.appendNumber(static_cast<int32_t>(word));
        return;
    case LiteralType::Uint:
        state.writeNumber(word);
        return;
    case LiteralType::Float:
        break;
    }
    const float value = std::bit_cast<float>(word);
    // An integer of at most six digits is its own %g text, and the most
    // common literal of compiled shaders.
    if (std::trunc(value) == value && std::fabs(value) < 1e6f)
    {
        if (std::signbit(value))
        {
            state.write('-');
        }
        state.writeNumber(uint32_t(std::fabs(value)));
        return;
    }
    // Six significant digits, as %g writes them.
    char text[32];
    const auto size = size_t(
        std::to_chars(std::begin(text), std::end(text), double(value), std::chars_format::general, 6).ptr - text);
    float readBack = 0;
    const std::errc error = std::from_chars(text, text + size, readBack).ec;
    if (std::isnan(value) || (error == std::errc() && std::bit_cast<uint32_t>(readBack) == word))
    {
        state.write(std::string_view(text, size));
    }
    else
    {
        state.output.appendShortest(value);
    }
}

void writeInlineConstant(DisassemblyState& state, Selector sel, bool neg)
{
    switch (sel)
    {
    case Selector::Double1Lsw:
        state.write("__UNK_Src1DoubleLSW__");
        break;
    case Selector::Double1Msw:
        state.write("__UNK_Src1DoubleMSW__");
        break;
    case Selector::Double05Lsw:
        state.write("__UNK_Src05DoubleLSW__");
        break;
    case Selector::Double05Msw:
        state.write("__UNK_Src05DoubleMSW__");
        break;
    case Selector::Float0:
        state.write("0.0f");
        break;
    case Selector::Float1:
        state.write("1.0f");
        break;
    case Selector::Int1:
        state.write('1');
        break;
    case Selector::IntMinus1:
        // A negated -1 already has its minus sign.
        state.write(neg ? "1" : "-1");
        break;
    case Selector::Float05:
        state.write("0.5f");
        break;
    default:
        break;
    }
}

void writeSource(DisassemblyState& state, const DecodedAluGroup& group, const Operand& op, LiteralType type)
{
    if (op.abs)
    {
        state.write("ABS(");
    }
    if (op.neg)
    {
        state.write('-');
    }
    const OperandSelector operand = classifySelector(op.sel);
    switch (operand.kind)
    {
    case OperandKind::Gpr:
        state.writeGpr(operand.index);
        break;
    case OperandKind::KcacheBank0:
        state.write("KCACHEBANK0_");
        state.writeNumber(operand.index);
        break;
    case OperandKind::KcacheBank1:
        state.write("KCACHEBANK1_");
        state.writeNumber(operand.index);
        break;
    case OperandKind::ConstantFile:
        state.write('C');
        state.writeNumber(operand.index);
        break;
    case OperandKind::Literal:
        writeLiteral(state, group.literals[op.chan & 3], type);
        if (type == LiteralType::Float)
        {
            state.write('f');
        }
        break;
    case OperandKind::PreviousVector:
        state.write("PV");
        state.writeNumber(group.number - 1u);
        break;
    case OperandKind::PreviousScalar:
        state.write("PS");
        state.writeNumber(group.number - 1u);
        break;
    case OperandKind::InlineConstant:
        writeInlineConstant(state, Selector(operand.index), op.neg);
        break;
    case OperandKind::Unknown:
        // 192-243 have no meaning and no text.
        break;
    }
    if (op.rel)
    {
        state.write('[');
        if (op.indexMode < std::size(indexModeNames))
        {
            state.write(indexModeNames[op.indexMode]);
        }
        else
        {
            state.write("__UNK_INDEXMODE(");
            state.writeNumber(op.indexMode);
            state.write(")__");
        }
        state.write(']');
    }
    state.write(chanNames[op.chan & 3]);
    if (op.abs)
    {
        state.write(')');
    }
}

void writeInstruction(DisassemblyState& state, const DecodedAluGroup& group, uint32_t position, const DecodedAlu& alu)
{
    const AluOpcodeInfo& info = *alu.opcode;
    const LiteralType type = literalType(info);

    state.writeSlotWords(group.slot + position);
    state.write(state.indent);
    if (position == 0)
    {
        state.writeLineNumber(group.number);
    }
    else
    {
        state.write("  ");
    }
    state.write(' ');
    state.write(unitNames[alu.unit]);
    state.write(": ");
    const std::string_view name = info.name;
    state.write(name);
    if (name.size() < nameField)
    {
        state.write(std::string_view("                ").substr(0, nameField - name.size()));
    }

    if (alu.op3 || alu.writeMask)
    {
        writeSource(state, group, Operand{alu.dstGpr, alu.dstRel, alu.indexMode, alu.dstChan}, LiteralType::Float);
    }
    else
    {
        state.write("____");
    }
    if (info.numSrcs >= 1)
    {
        state.write(", ");
        writeSource(state, group, operandOf(alu.srcs[0], alu.indexMode), type);
    }
    if (info.numSrcs >= 2)
    {
        state.write(", ");
        writeSource(state, group, operandOf(alu.srcs[1], alu.indexMode), type);
    }
    if (alu.op3 && info.numSrcs >= 3)
    {
        state.write(", ");
        writeSource(state, group, operandOf(alu.srcs[2], alu.indexMode), type);
    }
    state.write(predSelNames[alu.predSel]);
    if (!alu.op3)
    {
        if (alu.updateExecuteMask)
        {
            state.write(" UPDATE_EXECUTE_MASK");
        }
        if (alu.updatePred)
        {
            state.write(" UPDATE_PRED");
        }
        state.write(omodNames[alu.omod]);
    }
    state.write(bankSwizzleNames[alu.bankSwizzle]);
    if (alu.clamp)
    {
        state.write(" CLAMP");
    }
    state.write('\n');
}

} // namespace

void disassembleAluClause(DisassemblyState& state, const DecodedCf& cf)
{
    state.write(findName(aluCfNames, cf.inst));
    state.write(": ADDR(");
    state.writeNumber(cf.addr);
    state.write(") CNT(");
    state.writeNumber(cf.count + 1);
    state.write(')');
    // The locked lines in the words of the compiler's own listing: bank 0 as
    // KC0 and bank 1 as KC1, then the buffer and the lines from the first up
    // to the one past the last.
    for (size_t bank = 0; bank < 2; ++bank)
    {
        const KcacheLock lock = kcacheLock(cf, bank);
        if (!lock.locked)
        {
            continue;
        }
        const std::string_view loopIndex = lock.loopIndex ? "AL+" : "";
        state.write(bank == 0 ? " KC0[CB" : " KC1[CB");
        state.writeNumber(lock.buffer);
        state.write(':');
        state.write(loopIndex);
        state.writeNumber(lock.firstLine);
        state.write('-');
        state.write(loopIndex);
        state.writeNumber(lock.firstLine + lock.lines);
        state.write(']');
    }
    state.growIndent();
    for (uint32_t g = cf.first; g < cf.first + cf.contentCount; ++g)
    {
        const DecodedAluGroup& group = state.program.groups[g];
        state.write('\n');
        for (uint32_t position = 0; position < group.size; ++position)
        {
            writeInstruction(state, group, position, state.program.alus[group.first + position]);
        }
        for (uint32_t literalSlot = 0; literalSlot < (group.literalCount + 1) / 2; ++literalSlot)
        {
            state.writeSlotLine(group.slot + group.size + literalSlot);
        }
    }
    state.shrinkIndent();
}

} // namespace latte
