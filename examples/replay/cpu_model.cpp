// A small model of a few integer instructions, as an emulator's interpreter
// would run them: one function per instruction, looked up by the decoded row.
#include "cpu_model.h"

#include <console-probe/decode_word.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

using namespace cpuprobe;

namespace
{

// The two overflow bits live differently: runModel sets both when an oe form overflows, but on a
// result that fits it clears only xerOV, so xerSO stays set once an earlier overflow or the input
// state has set it.
constexpr uint32_t xerSO = 0x80000000;
constexpr uint32_t xerOV = 0x40000000;

// What one instruction computes from its two operands (a register or an
// immediate, as the row's form gives them); overflow for the oe forms.
struct Result
{
    uint32_t value;
    bool overflow = false;
};

// Takes the exact result, worked out in 64 bits where two 32-bit operands cannot wrap: 0x7FFFFFFF
// + 1 arrives as 2147483648, which is above INT32_MAX.
bool signedOverflow(int64_t wide)
{
    return wide < INT32_MIN || wide > INT32_MAX;
}

int64_t s(uint32_t value)
{
    // The cast to int32_t must come before the widening: 0xFFFFFFFF becomes -1 here, where
    // widening it directly would give 4294967295.
    return static_cast<int32_t>(value);
}

Result add(uint32_t a, uint32_t b)
{
    return {a + b, signedOverflow(s(a) + s(b))};
}
Result subf(uint32_t a, uint32_t b)
{
    // The first operand is taken from the second, so a = 3 and b = 10 give 7.
    return {b - a, signedOverflow(s(b) - s(a))};
}
Result neg(uint32_t a, uint32_t)
{
    // 0x80000000 is the one value whose negation does not fit: 0 - a wraps back to 0x80000000.
    return {0 - a, a == 0x80000000};
}
Result mullw(uint32_t a, uint32_t b)
{
    const int64_t product = s(a) * s(b);
    // Keeps the low 32 bits: 0x10000 * 0x10000 gives the value 0 with overflow set.
    return {static_cast<uint32_t>(product), signedOverflow(product)};
}
Result shiftLeft(uint32_t a, uint32_t b)
{
    // The amount is the low six bits of b. Amounts 32 to 63 have bit 0x20 set and give 0, tested
    // apart because C++ leaves a shift of 32 or more undefined. An amount of 64 has both parts
    // zero and returns a unchanged.
    return {(b & 0x20) != 0 ? 0 : a << (b & 0x1F)};
}
Result shiftRight(uint32_t a, uint32_t b)
{
    return {(b & 0x20) != 0 ? 0 : a >> (b & 0x1F)};
}

// How the word names the operands and the destination.
enum class Form
{
    DAB,   // rD = op(rA, rB), with oe and rc
    DA,    // rD = op(rA), with oe and rc
    DAImm, // rD = op(rA, simm)
    DAImmShifted,
    ASB,    // rA = op(rS, rB), with rc
    AS,     // rA = op(rS), with rc
    ASUimm, // rA = op(rS, uimm)
    ASUimmShifted,
};

// The form tells runModel where operands and destination come from, so op sees only two plain
// values and one function can serve several rows, as add does for add, addi and addis.
struct ModelRow
{
    InstructionID id;
    Form form;
    Result (*op)(uint32_t, uint32_t);
};

// clang-format off
const ModelRow modelRows[] = {
    {InstructionID::add,    Form::DAB,           add},
    {InstructionID::subf,   Form::DAB,           subf},
    {InstructionID::mullw,  Form::DAB,           mullw},
    {InstructionID::neg,    Form::DA,            neg},
    {InstructionID::addi,   Form::DAImm,         add},
    {InstructionID::addis,  Form::DAImmShifted,  add},
    {InstructionID::and_,   Form::ASB,           [](uint32_t a, uint32_t b) { return Result{a & b}; }},
    {InstructionID::andc,   Form::ASB,           [](uint32_t a, uint32_t b) { return Result{a & ~b}; }},
    {InstructionID::or_,    Form::ASB,           [](uint32_t a, uint32_t b) { return Result{a | b}; }},
    {InstructionID::orc,    Form::ASB,           [](uint32_t a, uint32_t b) { return Result{a | ~b}; }},
    {InstructionID::xor_,   Form::ASB,           [](uint32_t a, uint32_t b) { return Result{a ^ b}; }},
    {InstructionID::nand,   Form::ASB,           [](uint32_t a, uint32_t b) { return Result{~(a & b)}; }},
    {InstructionID::nor,    Form::ASB,           [](uint32_t a, uint32_t b) { return Result{~(a | b)}; }},
    {InstructionID::eqv,    Form::ASB,           [](uint32_t a, uint32_t b) { return Result{~(a ^ b)}; }},
    {InstructionID::slw,    Form::ASB,           shiftLeft},
    {InstructionID::srw,    Form::ASB,           shiftRight},
    {InstructionID::extsb,  Form::AS,            [](uint32_t a, uint32_t) { return Result{static_cast<uint32_t>(static_cast<int8_t>(a))}; }},
    {InstructionID::extsh,  Form::AS,            [](uint32_t a, uint32_t) { return Result{static_cast<uint32_t>(static_cast<int16_t>(a))}; }},
    {InstructionID::cntlzw, Form::AS,            [](uint32_t a, uint32_t) { return Result{static_cast<uint32_t>(std::countl_zero(a))}; }},
    {InstructionID::ori,    Form::ASUimm,        [](uint32_t a, uint32_t b) { return Result{a | b}; }},
    {InstructionID::oris,   Form::ASUimmShifted, [](uint32_t a, uint32_t b) { return Result{a | b}; }},
    {InstructionID::xori,   Form::ASUimm,        [](uint32_t a, uint32_t b) { return Result{a ^ b}; }},
    {InstructionID::xoris,  Form::ASUimmShifted, [](uint32_t a, uint32_t b) { return Result{a ^ b}; }},
};
// clang-format on

// A test case holds r3 to r6 only: gpr[0] is r(Gpr::first).
uint32_t* gpr(RegisterState& state, uint32_t number)
{
    // The lower bound is tested first because the unsigned subtraction would wrap below it. r5
    // gives index 2, while r2 and r7 give null. r0 gives null too, so an addi with rA = 0, where
    // PowerPC reads a literal zero, is not modelled.
    return number >= Gpr::first && number < Gpr::first + state.gpr.size() ? &state.gpr[number - Gpr::first] : nullptr;
}

} // namespace

std::optional<RegisterState> runModel(uint32_t word, const RegisterState& input)
{
    const DecodedWord decoded = decodeWord(word);
    if (decoded.row == nullptr)
    {
        return std::nullopt;
    }
    const auto* row = std::ranges::find(modelRows, decoded.row->id, &ModelRow::id);
    if (row == std::end(modelRows))
    {
        return std::nullopt;
    }
    using F = InstructionField;
    // The two families swap roles: D forms read rA and write rD, the others read rS and write rA.
    const bool toD =
        row->form == Form::DAB || row->form == Form::DA || row->form == Form::DAImm || row->form == Form::DAImmShifted;
    // Both pointers below lead into this copy, so the caller's input stays as it was.
    RegisterState state = input;
    uint32_t* source = gpr(state, readField(word, toD ? F::rA : F::rS));
    uint32_t* target = gpr(state, readField(word, toD ? F::rD : F::rA));
    if (source == nullptr || target == nullptr)
    {
        return std::nullopt;
    }
    uint32_t second = 0;
    switch (row->form)
    {
    case Form::DAB:
    case Form::ASB:
        if (const uint32_t* b = gpr(state, readField(word, F::rB)); b != nullptr)
        {
            second = *b;
            break;
        }
        return std::nullopt;
    case Form::DAImm:
        // Sign-extends the 16-bit immediate: 0xFFFF becomes 0xFFFFFFFF, and adding that subtracts
        // 1.
        second = static_cast<uint32_t>(static_cast<int16_t>(readField(word, F::simm)));
        break;
    case Form::DAImmShifted:
        // Needs no sign extension, as the field's top bit lands in bit 31.
        second = readField(word, F::simm) << 16;
        break;
    case Form::ASUimm:
        second = readField(word, F::uimm);
        break;
    case Form::ASUimmShifted:
        second = readField(word, F::uimm) << 16;
        break;
    // One-operand functions ignore their second argument, so it stays 0.
    case Form::DA:
    case Form::AS:
        break;
    }
    // Computed in full before the target is written, since source, second operand and target may
    // be one register.
    const Result result = row->op(*source, second);
    *target = result.value;
    const auto& flags = decoded.row->flags;
    // The row must list the field before its bit counts: in an addi the same bits belong to the
    // immediate.
    if (std::ranges::find(flags, F::oe) != flags.end() && readField(word, F::oe) != 0)
    {
        state.xer = result.overflow ? state.xer | xerOV | xerSO : state.xer & ~xerOV;
    }
    // Must follow the XER update, because the field's lowest bit copies xerSO. With oe and rc set,
    // 0x7FFFFFFF + 1 gives a negative value, so 8, plus 1 for the new xerSO: the top digit of cr
    // becomes 9.
    if (std::ranges::find(flags, F::rc) != flags.end() && readField(word, F::rc) != 0)
    {
        const auto value = static_cast<int32_t>(result.value);
        const uint32_t field = (value < 0 ? 8 : value > 0 ? 4 : 2) | ((state.xer & xerSO) != 0 ? 1 : 0);
        state.cr = (state.cr & 0x0FFFFFFF) | (field << 28);
    }
    return state;
}
