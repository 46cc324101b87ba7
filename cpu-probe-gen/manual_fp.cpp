// The host computes each operation once in the case's rounding mode and once
// toward zero: the first is the result, and the two differ exactly when the
// fraction was rounded up (FR). Tininess is judged before rounding, as the
// manual does, from the result toward zero; the host's own underflow flag
// judges it after rounding and is not used.
#include "cpu-probe-gen/manual_fp.h"

#include "common/decode_word.h"

#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>

using namespace cpuprobe;

namespace
{

using enum InstructionField;
using ID = InstructionID;

// FPSCR masks. The manual numbers bits from the most significant end, so bit n is 0x80000000 >> n.
// FEX, bit 1, has no mask because manualAnswer turns away cases with an enable bit, which leaves
// it 0.
constexpr uint32_t FX = 0x80000000;
constexpr uint32_t VX = 0x20000000;
constexpr uint32_t OX = 0x10000000;
constexpr uint32_t UX = 0x08000000;
constexpr uint32_t ZX = 0x04000000;
constexpr uint32_t XX = 0x02000000;
constexpr uint32_t VXSNAN = 0x01000000;
constexpr uint32_t VXISI = 0x00800000;
constexpr uint32_t VXIDI = 0x00400000;
constexpr uint32_t VXZDZ = 0x00200000;
constexpr uint32_t VXIMZ = 0x00100000;
constexpr uint32_t VXVC = 0x00080000;
constexpr uint32_t FR = 0x00040000;
constexpr uint32_t FI = 0x00020000;
constexpr uint32_t FPRF = 0x0001F000;
constexpr uint32_t VXCVI = 0x00000100;
constexpr uint32_t RN = 0x00000003;
constexpr uint32_t reserved = 0x00000800;
// The causes that finish sums into VX. VX itself is not among them, and the two bits of 0x00000600
// are not raised by the operations computed here.
constexpr uint32_t invalidBits = VXSNAN | VXISI | VXIDI | VXZDZ | VXIMZ | VXVC | VXCVI | 0x00000600;

constexpr uint64_t quietBit = 0x0008000000000000;
constexpr uint64_t defaultNaN = 0x7FF8000000000000;

// Indexed by the RN field, so the order must stay that of its encoding: 0 nearest, 1 toward zero,
// 2 toward +infinity, 3 toward -infinity.
constexpr int hostModes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

// An exponent of all ones with a nonzero fraction; with a zero fraction it would be an infinity.
// Testing the bits keeps a signalling NaN out of host arithmetic, which could raise flags or quiet
// it.
bool isNaN(uint64_t bits)
{
    return (bits & 0x7FF0000000000000) == 0x7FF0000000000000 && (bits & 0x000FFFFFFFFFFFFF) != 0;
}

bool isSignalling(uint64_t bits)
{
    return isNaN(bits) && (bits & quietBit) == 0;
}

bool isInf(uint64_t bits)
{
    return (bits & 0x7FFFFFFFFFFFFFFF) == 0x7FF0000000000000;
}

bool isZero(uint64_t bits)
{
    return (bits & 0x7FFFFFFFFFFFFFFF) == 0;
}

// C and FPCC of a result, in the format the instruction rounds to.
uint32_t resultClass(double value, bool single)
{
    // The five bits are C, less, greater, equal and unordered, from high to low. The sign is read
    // with signbit because a comparison could not tell -0 from +0.
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    if (std::isnan(value))
    {
        return 0x11;
    }
    if (std::isinf(value))
    {
        return negative ? 0x09 : 0x05;
    }
    if (magnitude == 0)
    {
        return negative ? 0x12 : 0x02;
    }
    // The limit depends on the target format: 2^-130 is a normal double but a denormal single, so
    // it gives 0x14 with single set and 0x04 without.
    const double smallest = single ? double{std::numeric_limits<float>::min()} : std::numeric_limits<double>::min();
    if (magnitude < smallest)
    {
        return negative ? 0x18 : 0x14;
    }
    return negative ? 0x08 : 0x04;
}

struct Operands
{
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t c = 0;
};

enum class Operation
{
    Add,
    Sub,
    Mul,
    Div,
    MulAdd,
    MulSub,
    NegMulAdd,
    NegMulSub,
};

// Under the host mode now in force.
double compute(Operation operation, const Operands& in)
{
    // The volatile copies force the arithmetic to happen at run time, under the mode that inMode
    // has set. Otherwise the compiler could fold it, or share one result between the two runs.
    const volatile double a = std::bit_cast<double>(in.a);
    const volatile double b = std::bit_cast<double>(in.b);
    const volatile double c = std::bit_cast<double>(in.c);
    switch (operation)
    {
    case Operation::Add:
        return a + b;
    case Operation::Sub:
        return a - b;
    case Operation::Mul:
        return a * c;
    case Operation::Div:
        return a / b;
    case Operation::MulAdd:
        // fma rounds once, after the exact product and sum. Writing a * c + b could round twice
        // and give a different last bit. The multiplier is frC and the addend frB.
        return std::fma(a, c, b);
    case Operation::MulSub:
        return std::fma(a, c, -b);
    case Operation::NegMulAdd:
        // The negation follows the rounding, so a directed mode applies to the value before its
        // sign changes. Toward +infinity, a product and sum of 1 + 2^-60 rounds to 1 + 2^-52, and
        // the result is -(1 + 2^-52).
        return -std::fma(a, c, b);
    case Operation::NegMulSub:
        return -std::fma(a, c, -b);
    }
    return 0;
}

// The invalid-operation bits the operands raise.
uint32_t invalidOf(Operation operation, const Operands& in)
{
    uint32_t bits = 0;
    const bool usesC = operation != Operation::Add && operation != Operation::Sub && operation != Operation::Div;
    const bool usesB = operation != Operation::Mul;
    if (isSignalling(in.a) || (usesB && isSignalling(in.b)) || (usesC && isSignalling(in.c)))
    {
        bits |= VXSNAN;
    }
    // With a NaN operand the infinity and zero checks below do not apply. The one combination left
    // open, infinity times zero beside a NaN addend, is handled by manualAnswer through the mask.
    if (isNaN(in.a) || (usesB && isNaN(in.b)) || (usesC && isNaN(in.c)))
    {
        return bits;
    }
    const auto sign = [](uint64_t value) { return (value >> 63) != 0; };
    switch (operation)
    {
    case Operation::Add:
    case Operation::Sub:
        // Adding infinities is invalid when their signs differ, subtracting them when their signs
        // agree. For +inf - +inf the signs do not differ and the operation is not Add, so false ==
        // false raises VXISI.
        if (isInf(in.a) && isInf(in.b) && (sign(in.a) != sign(in.b)) == (operation == Operation::Add))
        {
            bits |= VXISI;
        }
        break;
    case Operation::Mul:
        if ((isInf(in.a) && isZero(in.c)) || (isZero(in.a) && isInf(in.c)))
        {
            bits |= VXIMZ;
        }
        break;
    case Operation::Div:
        bits |= isInf(in.a) && isInf(in.b) ? VXIDI : 0;
        bits |= isZero(in.a) && isZero(in.b) ? VXZDZ : 0;
        break;
    default:
        if ((isInf(in.a) && isZero(in.c)) || (isZero(in.a) && isInf(in.c)))
        {
            bits |= VXIMZ;
        }
        else if ((isInf(in.a) || isInf(in.c)) && isInf(in.b))
        {
            // Here the product is a true infinity. For MulSub with a = +inf, c = 1, b = +inf, the
            // signs agree and subtract is true, so false != true raises VXISI. The final negation
            // of the NegMul forms has no influence.
            const bool productSign = sign(in.a) != sign(in.c);
            const bool subtract = operation == Operation::MulSub || operation == Operation::NegMulSub;
            if ((productSign != sign(in.b)) != subtract)
            {
                bits |= VXISI;
            }
        }
        break;
    }
    return bits;
}

// The first NaN among the operands in the manual's order (frA, frB, frC), quieted.
std::optional<uint64_t> propagatedNaN(Operation operation, const Operands& in)
{
    const bool usesB = operation != Operation::Mul;
    const bool usesC = operation != Operation::Add && operation != Operation::Sub && operation != Operation::Div;
    for (const auto& [used, value] : {std::pair{true, in.a}, std::pair{usesB, in.b}, std::pair{usesC, in.c}})
    {
        if (used && isNaN(value))
        {
            // Setting the quiet bit keeps the sign and the payload: 0xFFF4000000000456 becomes
            // 0xFFFC000000000456.
            return value | quietBit;
        }
    }
    return std::nullopt;
}

// Out of line, so that the conversion happens where the mode is set: the
// compiler does not know that the conversion reads the mode, and would make
// one conversion serve both modes.
[[gnu::noinline]] double narrowToSingle(double value)
{
    // Storing into a volatile float completes the narrowing before the return, so its flags are
    // raised while inMode is still watching.
    const volatile float narrowed = static_cast<float>(value);
    return narrowed;
}

// One evaluation under one rounding mode, with the host exception flags that it alone raised.
struct HostRun
{
    double value;
    int flags;
};

template <class F>
[[gnu::noinline]] HostRun inMode(int mode, F&& operation)
{
    std::fesetround(mode);
    // Host flags are sticky, so they are cleared before the operation and read straight after it;
    // otherwise a flag from an earlier run would count for this one. The mode then goes back to
    // nearest, whatever it was before.
    std::feclearexcept(FE_ALL_EXCEPT);
    const double value = operation();
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    return {value, flags};
}

// FR, FI, OX, UX, XX and the class of a finite or infinite rounded result.
void roundingBits(ManualAnswer& answer, const HostRun& rounded, const HostRun& towardZero, bool single)
{
    const bool inexact = (rounded.flags & FE_INEXACT) != 0;
    const double smallest = single ? double{std::numeric_limits<float>::min()} : std::numeric_limits<double>::min();
    // An exact zero is not tiny, but a nonzero value cut to zero is, hence the inexact test. A
    // double just below 2^-1022 may round up to 2^-1022, yet toward zero it stays below the limit
    // and still counts as tiny.
    const bool tiny = std::fabs(towardZero.value) < smallest && (towardZero.value != 0 || inexact);
    if ((rounded.flags & FE_OVERFLOW) != 0)
    {
        answer.fpscr |= OX | XX | FI;
        answer.fpscrMask &= ~FR; // the manual leaves FR open after an overflow
    }
    else
    {
        answer.fpscr |= inexact ? (XX | FI) : 0;
        // Magnitudes are compared so that negative results work alike. 1 + 2^-53 toward +infinity
        // gives 1 + 2^-52 against 1, so FR is set; with RN 1 both runs agree and FR stays clear.
        answer.fpscr |= inexact && std::fabs(rounded.value) != std::fabs(towardZero.value) ? FR : 0;
        // The underflow exception is not enabled in accepted cases, so an exact denormal result
        // sets no UX; loss of accuracy is needed too.
        answer.fpscr |= tiny && inexact ? UX : 0;
    }
    // The shift by 12 places the five class bits in FPRF, 0x0001F000.
    answer.fpscr |= resultClass(rounded.value, single) << 12;
}

// Completes an answer once its exception bits are in place: VX must come before FX and CR1, which
// are derived from it. Since accepted cases start with no exception bit set, FX follows from this
// case's exceptions alone.
void finish(ManualAnswer& answer, uint32_t inputFpscr, bool record)
{
    if ((answer.fpscr & invalidBits) != 0)
    {
        answer.fpscr |= VX;
    }
    if ((answer.fpscr & (OX | UX | ZX | XX | invalidBits)) != 0)
    {
        answer.fpscr |= FX;
    }
    answer.fpscr |= inputFpscr & RN;
    answer.fpscrMask &= ~reserved;
    if (record)
    {
        // The top four FPSCR bits land in the second CR field. A signalling NaN sets FX, VX and
        // VXSNAN, so the top digit is 0xA and cr becomes 0x0A000000.
        answer.cr = (answer.fpscr >> 28) << 24; // CR1: FX FEX VX OX
        answer.crMask = 0x0F000000;
    }
}

std::optional<Operation> arithmeticOf(ID id)
{
    switch (id)
    {
    case ID::fadd:
        return Operation::Add;
    case ID::fsub:
        return Operation::Sub;
    case ID::fmul:
        return Operation::Mul;
    case ID::fdiv:
        return Operation::Div;
    case ID::fmadd:
        return Operation::MulAdd;
    case ID::fmsub:
        return Operation::MulSub;
    case ID::fnmadd:
        return Operation::NegMulAdd;
    case ID::fnmsub:
        return Operation::NegMulSub;
    default:
        return std::nullopt;
    }
}

// Gives 0 for a field the word does not have. For a register field that is outside 1..4, so the
// callers' range checks reject it.
uint32_t fieldOf(const DecodedWord& decoded, InstructionField field)
{
    for (const OperandValue& operand : decoded.operands)
    {
        if (operand.field == field)
        {
            return operand.value;
        }
    }
    return 0;
}

} // namespace

std::optional<ManualAnswer> manualAnswer(const TestCase& test)
{
    const DecodedWord decoded = decodeWord(test.instr);
    const uint32_t inputFpscr = test.input.aux1;
    // Any bit besides RN rejects the case, including sticky exception bits, so the answer can be
    // built from zero without merging earlier state.
    if (decoded.row == nullptr || (inputFpscr & ~RN) != 0)
    {
        return std::nullopt;
    }
    const ID id = decoded.row->id;
    // Registers outside f1..f4 are not in the record.
    auto value = [&](InstructionField field) -> std::optional<uint64_t>
    {
        const uint32_t number = fieldOf(decoded, field);
        if (number < 1 || number > 4)
        {
            return std::nullopt;
        }
        return std::bit_cast<uint64_t>(test.input.fpr[number - 1]);
    };
    const bool record = readField(test.instr, rc) != 0;
    const int mode = hostModes[inputFpscr & RN];
    ManualAnswer answer;
    // Every FPSCR bit counts as fixed at first; the paths below clear the ones the manual leaves
    // open.
    answer.fpscrMask = 0xFFFFFFFF;
    const uint32_t target = fieldOf(decoded, frD);
    answer.target = static_cast<int>(target) - 1;
    bool crUndecided = false;

    if (const std::optional<Operation> operation = arithmeticOf(id))
    {
        Operands in;
        const auto a = value(frA);
        // An operand the operation does not use is given as +0, so that its absence does not
        // reject the case. The flags usesB and usesC keep these zeros out of the NaN checks.
        const auto b = *operation == Operation::Mul ? std::optional<uint64_t>{0} : value(frB);
        const bool usesC = *operation != Operation::Add && *operation != Operation::Sub && *operation != Operation::Div;
        const auto c = usesC ? value(frC) : std::optional<uint64_t>{0};
        if (!a || !b || !c || target < 1 || target > 4)
        {
            return std::nullopt;
        }
        in = {*a, *b, *c};
        answer.fpscr |= invalidOf(*operation, in);
        // For Add, Sub and Div, c is the stand-by zero, so an infinite frA makes this true; the
        // usesC test in the next condition discards that.
        const bool infinityTimesZero = (isInf(in.a) && isZero(in.c)) || (isZero(in.a) && isInf(in.c));
        if (usesC && *operation != Operation::Mul && infinityTimesZero && isNaN(in.b) && !isNaN(in.a) && !isNaN(in.c))
        {
            // Whether infinity times zero is invalid beside a NaN addend is not
            // fixed; VX, FX and CR1 follow only from the other bits then.
            answer.fpscrMask &= ~VXIMZ;
            // A signalling addend raises VXSNAN anyway, so VX and FX are certain. With a quiet one
            // they depend on the open VXIMZ bit, and so does CR1.
            if (!isSignalling(in.b))
            {
                answer.fpscrMask &= ~(VX | FX);
                crUndecided = true;
            }
        }
        // A NaN operand takes precedence over the default NaN. Past this test only
        // invalid-operation bits can be in fpscr, so a nonzero value means an invalid operation
        // without a NaN operand.
        if (const auto nan = propagatedNaN(*operation, in))
        {
            answer.result = *nan;
            answer.fpscr |= 0x11u << 12;
        }
        else if (answer.fpscr != 0)
        {
            answer.result = defaultNaN;
            answer.fpscr |= 0x11u << 12;
        }
        else
        {
            const HostRun rounded = inMode(mode, [&] { return compute(*operation, in); });
            const HostRun towardZero = inMode(FE_TOWARDZERO, [&] { return compute(*operation, in); });
            answer.result = std::bit_cast<uint64_t>(rounded.value);
            // A finite nonzero value divided by zero gives an exact infinity, so no rounding bits
            // apply: 1 / -0 yields -inf, ZX and class 0x09.
            if ((rounded.flags & FE_DIVBYZERO) != 0)
            {
                answer.fpscr |= ZX | (resultClass(rounded.value, false) << 12);
            }
            else
            {
                roundingBits(answer, rounded, towardZero, false);
            }
        }
        finish(answer, inputFpscr, record);
        // This has to follow finish, which sets crMask again for a record form.
        answer.crMask = crUndecided ? 0 : answer.crMask;
        return answer;
    }

    const auto b = value(frB);
    switch (id)
    {
    case ID::frsp:
    {
        if (!b || target < 1 || target > 4)
        {
            return std::nullopt;
        }
        if (isNaN(*b))
        {
            answer.fpscr |= isSignalling(*b) ? VXSNAN : 0;
            // The low 29 fraction bits do not exist in a single and are cleared:
            // 0xFFF4000000000456 becomes 0xFFFC000000000000.
            answer.result = (*b | quietBit) & 0xFFFFFFFFE0000000;
            answer.fpscr |= 0x11u << 12;
        }
        else
        {
            const double source = std::bit_cast<double>(*b);
            auto narrow = [&] { return narrowToSingle(source); };
            const HostRun rounded = inMode(mode, narrow);
            const HostRun towardZero = inMode(FE_TOWARDZERO, narrow);
            answer.result = std::bit_cast<uint64_t>(rounded.value);
            roundingBits(answer, rounded, towardZero, true);
        }
        finish(answer, inputFpscr, record);
        return answer;
    }
    case ID::fctiw:
    case ID::fctiwz:
    {
        if (!b || target < 1 || target > 4)
        {
            return std::nullopt;
        }
        answer.resultMask = 0xFFFFFFFF; // the high word is left to the implementation
        answer.fpscrMask &= ~FPRF;      // and so is the class
        const double source = std::bit_cast<double>(*b);
        const int convertMode = id == ID::fctiwz ? FE_TOWARDZERO : mode;
        const HostRun rounded =
            inMode(convertMode, [&] { return std::nearbyint(*static_cast<const volatile double*>(&source)); });
        // The range is checked after rounding: 2147483647.5 to nearest becomes 2147483648 and is
        // invalid, but toward zero it becomes 2147483647 and is only inexact. NaN needs its own
        // test because both comparisons are false for it.
        if (isNaN(*b) || rounded.value > 2147483647.0 || rounded.value < -2147483648.0)
        {
            answer.fpscr |= VXCVI | (isSignalling(*b) ? VXSNAN : 0);
            answer.result = isNaN(*b) || rounded.value < 0 ? 0x80000000 : 0x7FFFFFFF;
        }
        else
        {
            // The step through int32_t gives negative values their two's complement word;
            // converting a negative double straight to an unsigned type is undefined.
            answer.result = static_cast<uint32_t>(static_cast<int32_t>(rounded.value));
            // nearbyint does not raise the inexact flag, so exactness comes from comparing with
            // the source. 2.5 rounded to 3 sets FR; rounded to 2 it sets only XX and FI.
            const bool inexact = rounded.value != source;
            answer.fpscr |= inexact ? (XX | FI) : 0;
            answer.fpscr |= inexact && std::fabs(rounded.value) > std::fabs(source) ? FR : 0;
        }
        finish(answer, inputFpscr, record);
        return answer;
    }
    case ID::fres:
    {
        if (!b || target < 1 || target > 4 || !(isZero(*b) || isInf(*b)))
        {
            return std::nullopt; // an estimate: only the special operands have one answer
        }
        const uint64_t sign = *b & 0x8000000000000000;
        if (isZero(*b))
        {
            answer.result = sign | 0x7FF0000000000000;
            answer.fpscr |= ZX | ((sign != 0 ? 0x09u : 0x05u) << 12);
        }
        else
        {
            answer.result = sign;
            answer.fpscr |= (sign != 0 ? 0x12u : 0x02u) << 12;
        }
        finish(answer, inputFpscr, record);
        return answer;
    }
    case ID::fcmpu:
    case ID::fcmpo:
    {
        const auto a = value(frA);
        if (!a || !b)
        {
            return std::nullopt;
        }
        // A compare writes no floating-point register; -1 tells the caller to leave them all
        // alone.
        answer.target = -1;
        uint32_t fpcc = 0;
        if (isNaN(*a) || isNaN(*b))
        {
            fpcc = 1;
            const bool signalling = isSignalling(*a) || isSignalling(*b);
            answer.fpscr |= signalling ? VXSNAN : 0;
            answer.fpscr |= id == ID::fcmpo ? VXVC : 0;
        }
        else
        {
            const double x = std::bit_cast<double>(*a);
            const double y = std::bit_cast<double>(*b);
            // 8 is less, 4 greater and 2 equal; +0 and -0 compare equal.
            fpcc = x < y ? 8 : (x > y ? 4 : 2);
        }
        answer.fpscr |= fpcc << 12;
        // Passing false keeps finish from filling CR1, since a compare writes the field that crfD
        // names.
        finish(answer, inputFpscr, false);
        const uint32_t field = fieldOf(decoded, crfD);
        // Field 0 is the top four bits. Equal operands with crfD 2 give 2 << 20, or 0x00200000.
        answer.cr = fpcc << (28 - 4 * field);
        answer.crMask = 0xFu << (28 - 4 * field);
        return answer;
    }
    default:
        return std::nullopt;
    }
}
