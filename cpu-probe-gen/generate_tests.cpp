// The case enumeration: an odometer over the pools of the row's read fields,
// repeated once per state of the row's form flags.
#include "generate_tests.h"

#include "value_pools.h"

#include <cassert>
#include <fstream>

namespace
{

using enum InstructionField;

constexpr uint32_t firstGpr = 3;     // r3..r6 are gpr[0..3]
constexpr uint32_t firstFpr = 1;     // f1..f4 are fpr[0..3]
constexpr uint32_t firstCrBit = 8;   // condition-register source bits from bit 8
constexpr uint32_t firstCrField = 2; // compare results from cr2
constexpr uint32_t xerSOBit = 0x80000000;
constexpr uint32_t xerCABit = 0x20000000;

struct Digit
{
    const ReadOperand* operand;
    std::size_t value;
};

uint32_t withBit(uint32_t word, uint32_t mask, bool set)
{
    return set ? (word | mask) : (word & ~mask);
}

// Only flags that are bits of the word and select a defined form get runs of
// their own. The record pseudo-flags have no bits, and setting the compares'
// l bit asks this 32-bit core for an invalid form.
bool isFormFlag(InstructionField flag)
{
    return flag == oe || flag == rc || flag == frc;
}

TestCase buildCase(const InstructionInfo& row, const std::vector<Digit>& digits,
                   const std::vector<InstructionField>& formFlags, uint32_t flagState)
{
    TestCase test;
    uint32_t word = baseWord(row);
    for (std::size_t index = 0; index < formFlags.size(); ++index)
    {
        word = writeField(word, formFlags[index], (flagState >> index) & 1);
    }

    uint32_t g = 0;
    uint32_t f = 0;
    uint32_t c = 0;
    for (const Digit& digit : digits)
    {
        const InstructionField field = digit.operand->field;
        const std::size_t index = digit.value;
        switch (digit.operand->kind)
        {
        case ReadKind::gpr:
            assert(g < test.input.gpr.size());
            word = writeField(word, field, firstGpr + g);
            test.input.gpr[g++] = gprValues[index];
            break;
        case ReadKind::fpr:
            assert(f < test.input.fpr.size());
            word = writeField(word, field, firstFpr + f);
            test.input.fpr[f++] = fprValues[index];
            break;
        case ReadKind::crBit:
            word = writeField(word, field, firstCrBit + c);
            test.input.cr = withBit(test.input.cr, 0x80000000u >> (firstCrBit + c), crbValues[index] != 0);
            ++c;
            break;
        case ReadKind::bitField:
            word = writeField(word, field, digit.operand->fieldValues[index]);
            break;
        case ReadKind::simm:
            word = writeField(word, simm, static_cast<uint16_t>(simmValues[index]));
            break;
        case ReadKind::uimm:
            word = writeField(word, uimm, uimmValues[index]);
            break;
        case ReadKind::xerSO:
            test.input.xer = withBit(test.input.xer, xerSOBit, xerSOValues[index] != 0);
            break;
        case ReadKind::xerCA:
            test.input.xer = withBit(test.input.xer, xerCABit, xerCAValues[index] != 0);
            break;
        }
    }

    // Destinations are numbered after every source of their kind; rD and rA share a counter.
    uint32_t k = 0;
    uint32_t m = 0;
    uint32_t n = 0;
    uint32_t p = 0;
    for (InstructionField field : row.write)
    {
        if (field == rD || field == rA)
        {
            word = writeField(word, field, firstGpr + g + k++);
        }
        else if (field == frD)
        {
            word = writeField(word, field, firstFpr + f + m++);
        }
        else if (field == crbD)
        {
            word = writeField(word, field, firstCrBit + c + n++);
        }
        else if (field == crfD)
        {
            word = writeField(word, field, firstCrField + p++);
        }
    }

    test.instr = word;
    return test;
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

TestFile buildTests(const InstructionInfo& row)
{
    std::vector<Digit> digits;
    std::size_t combinations = 1;
    for (InstructionField field : row.read)
    {
        if (const ReadOperand* operand = findReadOperand(field))
        {
            digits.push_back({operand, 0});
            combinations *= operand->poolSize;
        }
    }
    std::vector<InstructionField> formFlags;
    for (InstructionField flag : row.flags)
    {
        if (isFormFlag(flag))
        {
            formFlags.push_back(flag);
        }
    }

    // A row without pooled operands yields one case: the base word and a zero state.
    TestFile file;
    const uint32_t flagStates = 1u << formFlags.size();
    file.tests.reserve(combinations * flagStates);
    for (uint32_t flagState = 0; flagState < flagStates; ++flagState)
    {
        do
        {
            file.tests.push_back(buildCase(row, digits, formFlags, flagState));
        } while (advance(digits));
    }
    return file;
}

bool generateTests(const InstructionInfo& row)
{
    const TestFile file = buildTests(row);
    std::ofstream stream{testFilePath(row), std::ios::binary | std::ios::trunc};
    saveTestFile(stream, file);
    stream.close();
    return !stream.fail();
}
