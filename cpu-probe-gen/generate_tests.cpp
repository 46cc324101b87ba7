// The case enumeration: an odometer over the pools of the row's read fields,
// repeated once per state of the row's form flags.
#include "cpu-probe-gen/generate_tests.h"

#include "cpu-probe-gen/value_pools.h"

#include <fstream>
#include <optional>

namespace
{

using enum InstructionField;

constexpr uint32_t firstGpr = 3;     // r3..r6 are gpr[0..3]
constexpr uint32_t firstFpr = 1;     // f1..f4 are fpr[0..3]
constexpr uint32_t firstCrBit = 8;   // condition-register source bits from bit 8
constexpr uint32_t firstCrField = 2; // compare results from cr2
constexpr uint32_t xerSOBit = 0x80000000;
constexpr uint32_t xerCABit = 0x20000000;

// One read field with a pool. Register numbers depend only on the field's place
// in the read list, so they are fixed per row; only the drawn value varies.
struct Digit
{
    const ReadOperand* operand;
    uint32_t slot; // the field's index among the sources of its kind (g, f or c)
    uint32_t mask; // the field's bits in the word
    uint32_t shift;
    std::size_t value; // index into the pool
};

// A destination field and the number written into it.
struct Destination
{
    uint32_t mask;
    uint32_t bits;
};

struct RowPlan
{
    std::vector<Digit> digits;
    std::vector<Destination> destinations;
    std::vector<InstructionField> formFlags;
    std::size_t combinations = 1;
};

uint32_t withBit(uint32_t word, uint32_t mask, bool set)
{
    return set ? (word | mask) : (word & ~mask);
}

uint32_t withBits(uint32_t word, uint32_t mask, uint32_t shift, uint32_t value)
{
    return (word & ~mask) | ((value << shift) & mask);
}

// Only flags that are bits of the word and select a defined form get runs of
// their own. The record pseudo-flags have no bits, and setting the compares'
// l bit asks this 32-bit core for an invalid form.
bool isFormFlag(InstructionField flag)
{
    return flag == oe || flag == rc || flag == frc;
}

// Empty when the row names more sources of a kind than a case has registers
// (or the condition register bits) for.
std::optional<RowPlan> planRow(const InstructionInfo& row)
{
    RowPlan plan;
    uint32_t g = 0;
    uint32_t f = 0;
    uint32_t c = 0;
    for (InstructionField field : row.read)
    {
        const ReadOperand* operand = findReadOperand(field);
        if (operand == nullptr)
        {
            continue;
        }
        uint32_t slot = 0;
        if (operand->kind == ReadKind::gpr)
        {
            slot = g++;
        }
        else if (operand->kind == ReadKind::fpr)
        {
            slot = f++;
        }
        else if (operand->kind == ReadKind::crBit)
        {
            slot = c++;
        }
        plan.digits.push_back({operand, slot, fieldMask(field), fieldShift(field), 0});
        plan.combinations *= operand->poolSize;
    }
    if (g > RegisterState{}.gpr.size() || f > RegisterState{}.fpr.size() || firstCrBit + c > 32)
    {
        return std::nullopt;
    }

    // Destinations are numbered after every source of their kind; rD and rA share a counter.
    uint32_t k = 0;
    uint32_t m = 0;
    uint32_t n = 0;
    uint32_t p = 0;
    for (InstructionField field : row.write)
    {
        uint32_t number = 0;
        if (field == rD || field == rA)
        {
            number = firstGpr + g + k++;
        }
        else if (field == frD)
        {
            number = firstFpr + f + m++;
        }
        else if (field == crbD)
        {
            number = firstCrBit + c + n++;
        }
        else if (field == crfD)
        {
            number = firstCrField + p++;
        }
        else
        {
            continue; // pseudo-fields such as xerCA name no register
        }
        plan.destinations.push_back({fieldMask(field), (number << fieldShift(field)) & fieldMask(field)});
    }

    for (InstructionField flag : row.flags)
    {
        if (isFormFlag(flag))
        {
            plan.formFlags.push_back(flag);
        }
    }
    return plan;
}

// The run's word before any operand: the opcode conditions and the flags' states.
uint32_t runWord(const InstructionInfo& row, const RowPlan& plan, uint32_t flagState)
{
    uint32_t word = baseWord(row);
    for (std::size_t index = 0; index < plan.formFlags.size(); ++index)
    {
        word = writeField(word, plan.formFlags[index], (flagState >> index) & 1);
    }
    return word;
}

// Fills a zeroed case from the current digits: sources in read order, then destinations.
void buildCase(TestCase& test, const RowPlan& plan, uint32_t word)
{
    for (const Digit& digit : plan.digits)
    {
        const std::size_t index = digit.value;
        switch (digit.operand->kind)
        {
        case ReadKind::gpr:
            word = withBits(word, digit.mask, digit.shift, firstGpr + digit.slot);
            test.input.gpr[digit.slot] = gprValues[index];
            break;
        case ReadKind::fpr:
            word = withBits(word, digit.mask, digit.shift, firstFpr + digit.slot);
            test.input.fpr[digit.slot] = fprValues[index];
            break;
        case ReadKind::crBit:
            word = withBits(word, digit.mask, digit.shift, firstCrBit + digit.slot);
            test.input.cr = withBit(test.input.cr, 0x80000000u >> (firstCrBit + digit.slot), crbValues[index] != 0);
            break;
        case ReadKind::bitField:
            word = withBits(word, digit.mask, digit.shift, digit.operand->fieldValues[index]);
            break;
        case ReadKind::simm:
            word = withBits(word, digit.mask, digit.shift, static_cast<uint16_t>(simmValues[index]));
            break;
        case ReadKind::uimm:
            word = withBits(word, digit.mask, digit.shift, uimmValues[index]);
            break;
        case ReadKind::xerSO:
            test.input.xer = withBit(test.input.xer, xerSOBit, xerSOValues[index] != 0);
            break;
        case ReadKind::xerCA:
            test.input.xer = withBit(test.input.xer, xerCABit, xerCAValues[index] != 0);
            break;
        }
    }
    for (const Destination& destination : plan.destinations)
    {
        word = (word & ~destination.mask) | destination.bits;
    }
    test.instr = word;
}

// Odometer step, first digit fastest; false once every digit has wrapped.
bool advance(std::vector<Digit>& digits)
{
    for (Digit& digit : digits)
    {
        if (++digit.value < digit.operand->poolSize)
        {
            return true;
        }
        digit.value = 0;
    }
    return false;
}

} // namespace

std::string testFilePath(const InstructionInfo& row)
{
    return "tests/cpu/input/" + row.name;
}

bool buildTests(const InstructionInfo& row, TestFile& file)
{
    file.tests.clear();
    std::optional<RowPlan> planned = planRow(row);
    if (!planned)
    {
        return false;
    }
    RowPlan& plan = *planned;
    const uint32_t flagStates = 1u << plan.formFlags.size();

    // A row without pooled operands yields one case: the base word and a zero state.
    file.tests.reserve(plan.combinations * flagStates);
    for (uint32_t flagState = 0; flagState < flagStates; ++flagState)
    {
        const uint32_t word = runWord(row, plan, flagState);
        do
        {
            buildCase(file.tests.emplace_back(), plan, word);
        } while (advance(plan.digits));
    }
    return true;
}

std::string generateTests(const InstructionInfo& row, TestFile& file)
{
    if (!buildTests(row, file))
    {
        return "More source operands than a test case has registers for";
    }
    std::ofstream stream{testFilePath(row), std::ios::binary | std::ios::trunc};
    saveTestFile(stream, file);
    stream.close();
    return stream.fail() ? "Failed to flush output stream!" : "";
}
