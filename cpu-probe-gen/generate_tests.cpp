// The case enumeration: an odometer over the pools of the row's read fields,
// repeated once per state of the row's form flags.
#include "cpu-probe-gen/generate_tests.h"

#include "common/host_text.h"
#include "cpu-probe-gen/value_pools.h"

#include <algorithm>
#include <optional>

using namespace cpuprobe;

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
        if (operand->kind == ReadKind::Gpr)
        {
            slot = g++;
        }
        else if (operand->kind == ReadKind::Fpr)
        {
            slot = f++;
        }
        else if (operand->kind == ReadKind::CrBit)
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

// Applies the first `changed` digits, in read order, to the case's word and to
// the state parts they own, then the destinations. Every digit owns its parts
// alone and destinations replace their fields last, so a case that holds the
// previous case needs only the digits that moved; the parts no digit owns are
// never written and stay zero.
void applyDigits(TestCase& test, const RowPlan& plan, std::size_t changed)
{
    uint32_t word = test.instr;
    for (std::size_t position = 0; position < changed; ++position)
    {
        const Digit& digit = plan.digits[position];
        const std::size_t index = digit.value;
        switch (digit.operand->kind)
        {
        case ReadKind::Gpr:
            word = withBits(word, digit.mask, digit.shift, firstGpr + digit.slot);
            test.input.gpr[digit.slot] = gprValues[index];
            break;
        case ReadKind::Fpr:
            word = withBits(word, digit.mask, digit.shift, firstFpr + digit.slot);
            test.input.fpr[digit.slot] = fprValues[index];
            break;
        case ReadKind::CrBit:
            word = withBits(word, digit.mask, digit.shift, firstCrBit + digit.slot);
            test.input.cr = withBit(test.input.cr, 0x80000000u >> (firstCrBit + digit.slot), crbValues[index] != 0);
            break;
        case ReadKind::BitField:
            word = withBits(word, digit.mask, digit.shift, digit.operand->fieldValues[index]);
            break;
        case ReadKind::Simm:
            word = withBits(word, digit.mask, digit.shift, static_cast<uint16_t>(simmValues[index]));
            break;
        case ReadKind::Uimm:
            word = withBits(word, digit.mask, digit.shift, uimmValues[index]);
            break;
        case ReadKind::XerSO:
            test.input.xer = withBit(test.input.xer, xerSOBit, xerSOValues[index] != 0);
            break;
        case ReadKind::XerCA:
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

// Odometer step, first digit fastest: how many digits changed, counted from
// digit 0; 0 once every digit has wrapped.
std::size_t advance(std::vector<Digit>& digits)
{
    for (std::size_t position = 0; position < digits.size(); ++position)
    {
        Digit& digit = digits[position];
        if (++digit.value < digit.operand->poolSize)
        {
            return position + 1;
        }
        digit.value = 0;
    }
    return 0;
}

std::size_t caseCount(const RowPlan& plan)
{
    return plan.combinations << plan.formFlags.size();
}

// Hands every case to sink in file order: one run of the odometer per state of
// the form flags, the first flag fastest. A row without pooled operands yields
// one case per run: the run's word and a zero state.
template <class Sink>
void forEachCase(const InstructionInfo& row, RowPlan& plan, Sink&& sink)
{
    const uint32_t flagStates = 1u << plan.formFlags.size();
    // One case for the whole row, carried from each case to the next.
    TestCase test;
    for (uint32_t flagState = 0; flagState < flagStates; ++flagState)
    {
        test.instr = runWord(row, plan, flagState);
        std::size_t changed = plan.digits.size();
        do
        {
            applyDigits(test, plan, changed);
            sink(test);
        } while ((changed = advance(plan.digits)) != 0);
    }
}

} // namespace

std::string testFilePath(const InstructionInfo& row, const std::string& directory)
{
    return directory + "/" + row.name;
}

bool buildTests(const InstructionInfo& row, TestFile& file)
{
    file.tests.clear();
    std::optional<RowPlan> plan = planRow(row);
    if (!plan)
    {
        return false;
    }
    file.tests.reserve(caseCount(*plan));
    forEachCase(row, *plan, [&](const TestCase& test) { file.tests.push_back(test); });
    return true;
}

bool encodeTests(const InstructionInfo& row, TestFileImage& image)
{
    std::optional<RowPlan> plan = planRow(row);
    if (!plan)
    {
        image.start(0);
        return false;
    }
    image.start(caseCount(*plan));
    forEachCase(row, *plan, [&](const TestCase& test) { image.append(test); });
    return true;
}

std::string generateTests(const InstructionInfo& row, TestFileImage& image, const std::string& directory)
{
    if (!encodeTests(row, image))
    {
        return "More source operands than a test case has registers for";
    }
    return writeFailureLine(writeTestFile(hostPath(testFilePath(row, directory)), image, Durability::Replaceable));
}

std::string writeFailureLine(const WriteResult& result)
{
    // The lines a stream archive would give: the count is its first write and the
    // records its second, and a file that does not open fails the count.
    const std::size_t records = result.asked - testCountSize;
    switch (result.failedStep)
    {
    case WriteStep::Done:
        return "";
    case WriteStep::Open:
        return "Failed to write 8 bytes to output stream! Wrote 0";
    case WriteStep::Write:
        return result.written < testCountSize
                   ? "Failed to write 8 bytes to output stream! Wrote " + std::to_string(result.written)
                   : "Failed to write " + std::to_string(records) + " bytes to output stream! Wrote " +
                         std::to_string(result.written - testCountSize);
    case WriteStep::Flush:
    case WriteStep::Close:
        return "Failed to flush output stream!";
    case WriteStep::Rename:
    case WriteStep::FlushFolder:
        break;
    }
    return "Failed to put the written file in place: " + describe(result);
}
