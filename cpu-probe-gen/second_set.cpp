// The second set: each file is one or more plans (a word, the registers it
// starts with, and the values that vary), enumerated like the first set's
// odometer, first digit fastest, once per state of the row's form bits.
#include "cpu-probe-gen/second_set.h"

#include "common/instruction_table.h"
#include "cpu-probe-gen/probe_groups.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

using namespace cpuprobe;

namespace
{

using enum InstructionField;
using ID = InstructionID;

// What one digit of the odometer sets.
enum class Target
{
    Gpr,   // input.gpr[slot]
    Fpr,   // input.fpr[slot], by its bits
    Cr,    // input.cr
    Xer,   // input.xer
    Fpscr, // input.aux1
    Field, // a field of the word
};

struct Digit
{
    Target target;
    uint32_t slot = 0;
    InstructionField field = invalid;
    std::vector<uint64_t> values;
};

struct Plan
{
    uint32_t word = 0;
    RegisterState start;
    std::vector<Digit> digits;               // first fastest
    std::vector<InstructionField> formFlags; // one run per state, first fastest, outermost
};

// ---------------------------------------------------------------------------
// Values

// Before a case, a register that only a destination names holds a value no
// result has, so that a result left unwritten (an enabled exception) shows.
constexpr uint64_t fprMarker = 0xC045000000000000; // -42.0
constexpr uint32_t gprMarker = 0xDEADBEEF;

// Bit patterns, so that every NaN payload and signed zero is exact.
constexpr uint64_t plusZero = 0x0000000000000000;
constexpr uint64_t minusZero = 0x8000000000000000;
constexpr uint64_t one = 0x3FF0000000000000;
constexpr uint64_t minusOnePlusUlp = 0xBFF0000000000001; // -(1 + 2^-52): odd last bit
constexpr uint64_t halfUlpOfOne = 0x3CA0000000000000;    // 2^-53: 1 + it is a halfway case
constexpr uint64_t three = 0x4008000000000000;           // 1/3 and x/3 are inexact
constexpr uint64_t largest = 0x7FEFFFFFFFFFFFFF;         // a sum or product past it overflows
constexpr uint64_t smallestNormal = 0x0010000000000000;  // halving it is tiny
constexpr uint64_t largestDenormal = 0x000FFFFFFFFFFFFF;
constexpr uint64_t plusInf = 0x7FF0000000000000;
constexpr uint64_t minusInf = 0xFFF0000000000000;
constexpr uint64_t quietNaN = 0x7FF8000000000123;      // payload 123
constexpr uint64_t signallingNaN = 0xFFF4000000000456; // negative, payload 4000000000456
constexpr uint64_t singleLargest = 0x47EFFFFFE0000000; // the largest single
constexpr uint64_t singleHalfway = 0x3FF0000010000000; // 1 + 2^-24, halfway between two singles
constexpr uint64_t half = 0x3FE0000000000000;

const std::vector<uint64_t> twoSourceValues{
    plusZero,        minusZero, one,      minusOnePlusUlp, halfUlpOfOne,  three,         largest,       smallestNormal,
    largestDenormal, plusInf,   minusInf, quietNaN,        signallingNaN, singleLargest, singleHalfway, half,
};

// One source: the two-source pool and the cases of conversion and rounding.
const std::vector<uint64_t> oneSourceValues = []
{
    std::vector<uint64_t> values = twoSourceValues;
    values.insert(values.end(), {
                                    0x4004000000000000, // 2.5: to an integer, a halfway case
                                    0xC004000000000000, // -2.5
                                    0x41DFFFFFFFE00000, // 2147483647.5
                                    0xC1E0000000100000, // -2147483648.5
                                    0x41E0000000000000, // 2^31: past the largest word
                                    0x47EFFFFFF0000000, // halfway above the largest single
                                    0x3690000000000000, // 2^-150: halfway below the smallest single
                                    0xBFF0000000000000, // -1.0: a square root's invalid case
                                });
    return values;
}();

const std::vector<uint64_t> threeSourceValues{
    plusZero, minusZero, one, minusOnePlusUlp, halfUlpOfOne, largest, minusInf, quietNaN, signallingNaN,
};

// Small pools for the aliased forms, where the value matters less than the register.
const std::vector<uint64_t> aliasFprValues{plusZero,     minusZero, one,      minusOnePlusUlp,
                                           halfUlpOfOne, largest,   quietNaN, signallingNaN};
// Four registers in three or fewer: smaller still.
const std::vector<uint64_t> aliasFprValuesOfFour{plusZero, minusZero, one, halfUlpOfOne, largest, signallingNaN};
const std::vector<uint64_t> aliasGprValues{0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x12345678};
const std::vector<uint64_t> aliasImmediates{0x0000, 0x0001, 0xFFFF, 0x8000, 0x7FFF, 0x1234};
// CA alone, and SO with OV but no CA.
const std::vector<uint64_t> xerInputs{0x00000000, 0x20000000, 0xC0000000};

constexpr std::array<uint32_t, 10> fpscrWords{
    0x00000000, // RN 0: to nearest
    0x00000001, // RN 1: toward zero
    0x00000002, // RN 2: toward +infinity
    0x00000003, // RN 3: toward -infinity
    0x00000004, // NI
    0x00000080, // VE
    0x00000040, // OE
    0x00000020, // UE
    0x00000010, // ZE
    0x00000008, // XE
};

std::vector<uint64_t> fpscrValues(std::span<const uint32_t> words)
{
    return {words.begin(), words.end()};
}

// ---------------------------------------------------------------------------
// Enumeration

void apply(const Digit& digit, uint64_t value, TestCase& test)
{
    const auto word = static_cast<uint32_t>(value);
    switch (digit.target)
    {
    case Target::Gpr:
        test.input.gpr[digit.slot] = word;
        break;
    case Target::Fpr:
        test.input.fpr[digit.slot] = std::bit_cast<double>(value);
        break;
    case Target::Cr:
        test.input.cr = word;
        break;
    case Target::Xer:
        test.input.xer = word;
        break;
    case Target::Fpscr:
        test.input.aux1 = word;
        break;
    case Target::Field:
        test.instr = writeField(test.instr, digit.field, word);
        break;
    }
}

void appendCases(const Plan& plan, TestFile& file)
{
    std::size_t count = 1;
    for (const Digit& digit : plan.digits)
    {
        count *= digit.values.size();
    }
    const uint32_t flagStates = 1u << plan.formFlags.size();
    file.tests.reserve(file.tests.size() + count * flagStates);
    std::vector<std::size_t> position(plan.digits.size(), 0);
    for (uint32_t flagState = 0; flagState < flagStates; ++flagState)
    {
        uint32_t word = plan.word;
        for (std::size_t index = 0; index < plan.formFlags.size(); ++index)
        {
            word = writeField(word, plan.formFlags[index], (flagState >> index) & 1);
        }
        for (std::size_t made = 0; made < count; ++made)
        {
            TestCase test;
            test.instr = word;
            test.input = plan.start;
            for (std::size_t index = 0; index < plan.digits.size(); ++index)
            {
                apply(plan.digits[index], plan.digits[index].values[position[index]], test);
            }
            file.tests.push_back(test);
            for (std::size_t index = 0; index < position.size(); ++index)
            {
                if (++position[index] < plan.digits[index].values.size())
                {
                    break;
                }
                position[index] = 0;
            }
        }
    }
}

bool isFprField(InstructionField field)
{
    return field == frA || field == frB || field == frC || field == frS || field == frD;
}

bool isGprField(InstructionField field)
{
    return field == rA || field == rB || field == rS || field == rD;
}

template <class T>
bool lists(const std::vector<T>& values, T value)
{
    return std::ranges::find(values, value) != values.end();
}

struct Assignment
{
    InstructionField field;
    uint32_t number; // r3..r6 or f1..f4
};

// The row's word with each register field given its number. A register that
// a source names gets one digit over the pool of its kind, however many
// fields name it; one that only destinations name starts with the marker.
// The first source in read order varies fastest.
Plan registerPlan(const InstructionInfo& row, const std::vector<Assignment>& assignments,
                  const std::vector<uint64_t>& fprPool, const std::vector<uint64_t>& gprPool)
{
    Plan plan;
    plan.word = baseWord(row);
    std::vector<uint32_t> sourced;
    for (const Assignment& assignment : assignments)
    {
        plan.word = writeField(plan.word, assignment.field, assignment.number);
    }
    auto slotOf = [](const Assignment& assignment)
    { return isFprField(assignment.field) ? assignment.number - 1 : assignment.number - 3; };
    auto key = [](const Assignment& assignment)
    { return (isFprField(assignment.field) ? 100u : 0u) + assignment.number; };
    for (InstructionField field : row.read)
    {
        const auto found = std::ranges::find(assignments, field, &Assignment::field);
        if (found == assignments.end() || lists(sourced, key(*found)))
        {
            continue;
        }
        sourced.push_back(key(*found));
        const bool fpr = isFprField(field);
        plan.digits.push_back({fpr ? Target::Fpr : Target::Gpr, slotOf(*found), invalid, fpr ? fprPool : gprPool});
    }
    for (const Assignment& assignment : assignments)
    {
        if (!lists(sourced, key(assignment)))
        {
            if (isFprField(assignment.field))
            {
                plan.start.fpr[slotOf(assignment)] = std::bit_cast<double>(fprMarker);
            }
            else if (isGprField(assignment.field))
            {
                plan.start.gpr[slotOf(assignment)] = gprMarker;
            }
        }
    }
    for (InstructionField flag : row.flags)
    {
        if (flag == oe || flag == rc || flag == frc)
        {
            plan.formFlags.push_back(flag);
        }
    }
    return plan;
}

const InstructionInfo& rowOf(ID id)
{
    return instructionTable().row(id);
}

Digit fieldDigit(InstructionField field, std::vector<uint64_t> values)
{
    return {Target::Field, 0, field, std::move(values)};
}

std::vector<uint64_t> countUpTo(uint64_t limit)
{
    std::vector<uint64_t> values;
    for (uint64_t value = 0; value < limit; ++value)
    {
        values.push_back(value);
    }
    return values;
}

// The floating-point fields of a row that a case names, in read then write order.
std::vector<InstructionField> fprFields(const InstructionInfo& row)
{
    std::vector<InstructionField> fields;
    for (InstructionField field : row.read)
    {
        if (isFprField(field))
        {
            fields.push_back(field);
        }
    }
    for (InstructionField field : row.write)
    {
        if (isFprField(field) && !lists(fields, field))
        {
            fields.push_back(field);
        }
    }
    return fields;
}

// ---------------------------------------------------------------------------
// The families of files

// Sources f1, f2, f3 in read order and the destination after them, as in the
// first set; every pair or triple of the pool under each FPSCR setting. The
// compares write cr0, cr2 or cr7.
void buildFpscrFile(ID id, TestFile& file)
{
    const InstructionInfo& row = rowOf(id);
    const std::vector<InstructionField> fields = fprFields(row);
    std::size_t sources = 0;
    for (InstructionField field : row.read)
    {
        sources += isFprField(field) ? 1U : 0U;
    }
    const std::vector<uint64_t>& pool =
        sources == 1 ? oneSourceValues : (sources == 2 ? twoSourceValues : threeSourceValues);
    std::vector<Assignment> assignments;
    for (std::size_t index = 0; index < fields.size(); ++index)
    {
        assignments.push_back({fields[index], static_cast<uint32_t>(1 + index)});
    }
    Plan plan = registerPlan(row, assignments, pool, {});
    if (lists(row.write, crfD))
    {
        plan.digits.push_back(fieldDigit(crfD, {0, 2, 7}));
    }
    plan.digits.push_back({Target::Fpscr, 0, invalid, fpscrValues(fpscrWords)});
    appendCases(plan, file);
}

// Every way the row's floating-point registers can share one register within
// f1..f4: the destination with each source, two sources together, all in one.
void buildFprAliasFile(ID id, TestFile& file)
{
    const InstructionInfo& row = rowOf(id);
    const std::vector<InstructionField> fields = fprFields(row);
    const std::vector<uint64_t> settings{0x00000000, 0x00000080}; // and with VE, which leaves the target as it was
    const std::size_t count = fields.size();
    // Each field's register in one arrangement; arrangements with no two fields equal are the first set's.
    std::vector<std::vector<uint32_t>> arrangements;
    std::vector<uint32_t> numbers(count, 1);
    while (true)
    {
        // Canonical numbering: each field takes an earlier field's register or the next free one.
        bool canonical = numbers[0] == 1;
        uint32_t highest = 0;
        for (uint32_t number : numbers)
        {
            canonical = canonical && number <= highest + 1;
            highest = std::max(highest, number);
        }
        if (canonical && highest < count)
        {
            arrangements.push_back(numbers);
        }
        std::size_t index = 0;
        while (index < count && ++numbers[index] > count)
        {
            numbers[index++] = 1;
        }
        if (index == count)
        {
            break;
        }
    }
    std::ranges::sort(arrangements);
    for (const std::vector<uint32_t>& arrangement : arrangements)
    {
        std::vector<Assignment> assignments;
        for (std::size_t index = 0; index < count; ++index)
        {
            assignments.push_back({fields[index], arrangement[index]});
        }
        Plan plan = registerPlan(row, assignments, count == 4 ? aliasFprValuesOfFour : aliasFprValues, {});
        plan.digits.push_back({Target::Fpscr, 0, invalid, settings});
        appendCases(plan, file);
    }
}

// The integer rows' register fields, each arrangement a list of (field, rN).
using Arrangement = std::vector<Assignment>;

void appendIntegerPlan(const InstructionInfo& row, const Arrangement& arrangement, TestFile& file)
{
    Plan plan = registerPlan(row, arrangement, {}, aliasGprValues);
    for (InstructionField field : row.read)
    {
        if (field == simm || field == uimm)
        {
            plan.digits.push_back(fieldDigit(field, aliasImmediates));
        }
        else if (field == sh || field == mb || field == me)
        {
            plan.digits.push_back(fieldDigit(field, {0, 15, 31}));
        }
    }
    if (lists(row.write, crfD))
    {
        plan.word = writeField(plan.word, crfD, 7);
    }
    plan.digits.push_back({Target::Xer, 0, invalid, xerInputs});
    appendCases(plan, file);
}

// The destination equal to each source and two sources equal, for the
// integer rows with register sources.
void buildGprAliasFile(ID id, TestFile& file)
{
    const InstructionInfo& row = rowOf(id);
    std::vector<InstructionField> sources;
    for (InstructionField field : row.read)
    {
        if (isGprField(field) && !lists(sources, field))
        {
            sources.push_back(field);
        }
    }
    InstructionField destination = invalid;
    for (InstructionField field : row.write)
    {
        if (isGprField(field))
        {
            destination = field;
        }
    }
    std::vector<Arrangement> arrangements;
    if (sources.empty() || (destination == invalid && sources.size() < 2))
    {
        return; // cmpi and cmpli: one register, nothing to share
    }
    if (destination != invalid && lists(sources, destination))
    {
        // rlwimi: rA is read and written; the other source may join it.
        const InstructionField other = sources[0] == destination ? sources[1] : sources[0];
        arrangements.push_back({{other, 3}, {destination, 4}});
        arrangements.push_back({{other, 4}, {destination, 4}});
    }
    else if (destination != invalid && sources.size() == 1)
    {
        arrangements.push_back({{sources[0], 3}, {destination, 3}});
    }
    else if (destination != invalid)
    {
        arrangements.push_back({{sources[0], 3}, {sources[1], 4}, {destination, 3}});
        arrangements.push_back({{sources[0], 3}, {sources[1], 4}, {destination, 4}});
        arrangements.push_back({{sources[0], 3}, {sources[1], 3}, {destination, 5}});
        arrangements.push_back({{sources[0], 3}, {sources[1], 3}, {destination, 3}});
    }
    else
    {
        arrangements.push_back({{sources[0], 3}, {sources[1], 3}}); // compares
    }
    for (const Arrangement& arrangement : arrangements)
    {
        appendIntegerPlan(row, arrangement, file);
    }
}

// addi and addis with rA = 0 read 0, not r0: li and lis.
void buildZeroBaseFile(ID id, TestFile& file)
{
    Plan plan = registerPlan(rowOf(id), {{rD, 3}}, {}, {});
    plan.word = writeField(plan.word, rA, 0);
    plan.digits.push_back(fieldDigit(simm, {0x0000, 0x0001, 0xFFFF, 0x8000, 0x7FFF, 0x0035, 0x1234, 0x8765}));
    appendCases(plan, file);
}

// The compares into every CR field, the other fields set or clear around it.
void buildCompareFieldsFile(ID id, TestFile& file)
{
    const InstructionInfo& row = rowOf(id);
    const bool immediate = lists(row.read, simm) || lists(row.read, uimm);
    Plan plan = immediate ? registerPlan(row, {{rA, 3}}, {}, {0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000})
                          : registerPlan(row, {{rA, 3}, {rB, 4}}, {}, {0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000});
    if (immediate)
    {
        plan.digits.push_back(fieldDigit(lists(row.read, simm) ? simm : uimm, {0x0000, 0x0001, 0xFFFF, 0x8000}));
    }
    plan.digits.push_back({Target::Xer, 0, invalid, {0x00000000, 0x80000000}});
    plan.digits.push_back({Target::Cr, 0, invalid, {0x00000000, 0xFFFFFFFF}});
    plan.digits.push_back(fieldDigit(crfD, countUpTo(8)));
    appendCases(plan, file);
}

// Condition-register logic on bits across all eight fields, the
// destination among the sources too.
void buildCrBitsFile(ID id, TestFile& file)
{
    Plan plan;
    plan.word = baseWord(rowOf(id));
    plan.digits.push_back({Target::Cr, 0, invalid, {0x00000000, 0xFFFFFFFF, 0xAAAAAAAA, 0x55555555, 0x80000001}});
    plan.digits.push_back(fieldDigit(crbA, {0, 13, 31}));
    plan.digits.push_back(fieldDigit(crbB, {0, 18, 30}));
    plan.digits.push_back(fieldDigit(crbD, {0, 5, 31}));
    appendCases(plan, file);
}

// FPSCR words with every kind of bit: exceptions, the result class, modes, enables.
// None sets an exception bit together with its enable: with MSR[FE] set,
// loading such a word traps before the instruction under test runs.
const std::vector<uint64_t> fpscrPatterns{
    0x00000000, 0xFFFFF707, 0x9FF80700, // every bit but the enables and reserved bit 20; every exception bit
    0x00004000, 0x00011000, 0x00006000, // FPRF alone: +normal, +denormal, -zero
    0x000000F8, 0x00000007, 0x12345607, 0x80000000,
};

void buildMffsFile(TestFile& file)
{
    Plan plan = registerPlan(rowOf(ID::mffs), {{frD, 1}}, {}, {});
    plan.digits.push_back({Target::Fpscr, 0, invalid, fpscrPatterns});
    appendCases(plan, file);
}

void buildMtfsfFile(TestFile& file)
{
    Plan plan = registerPlan(
        rowOf(ID::mtfsf), {{frB, 1}},
        {0x0000000000000000, 0xFFF80000FFFFFFFF, 0x0000000012345678, 0x0000000060000000, 0x0000000000000080}, {});
    plan.digits.push_back(fieldDigit(fm, {0x00, 0x01, 0x80, 0xFF, 0x0F, 0xF0, 0x55, 0xAA}));
    plan.digits.push_back({Target::Fpscr, 0, invalid, {0x00000000, 0xFFFFF707, 0x000000F8}});
    appendCases(plan, file);
}

void buildMtfsfiFile(TestFile& file)
{
    Plan plan = registerPlan(rowOf(ID::mtfsfi), {}, {}, {});
    plan.digits.push_back(fieldDigit(imm, countUpTo(16)));
    plan.digits.push_back(fieldDigit(crfD, countUpTo(8)));
    plan.digits.push_back({Target::Fpscr, 0, invalid, {0x00000000, 0xFFFFF707, 0x000000F8}});
    appendCases(plan, file);
}

void buildMcrfsFile(TestFile& file)
{
    Plan plan = registerPlan(rowOf(ID::mcrfs), {}, {}, {});
    plan.digits.push_back(fieldDigit(crfS, countUpTo(8)));
    plan.digits.push_back(fieldDigit(crfD, {0, 3, 7}));
    plan.digits.push_back({Target::Fpscr, 0, invalid, {0x00000000, 0xFFFFF707, 0x9FF80700, 0x12345607}});
    appendCases(plan, file);
}

void buildMcrfFile(TestFile& file)
{
    Plan plan = registerPlan(rowOf(ID::mcrf), {}, {}, {});
    plan.digits.push_back(fieldDigit(crfS, countUpTo(8)));
    plan.digits.push_back(fieldDigit(crfD, countUpTo(8)));
    plan.digits.push_back({Target::Cr, 0, invalid, {0x12345678, 0x9ABCDEF0}});
    appendCases(plan, file);
}

void buildMfcrFile(TestFile& file)
{
    Plan plan = registerPlan(rowOf(ID::mfcr), {{rD, 3}}, {}, {});
    plan.digits.push_back({Target::Cr, 0, invalid, {0x00000000, 0xFFFFFFFF, 0x12345678, 0x80000001, 0x0F0F0F0F}});
    appendCases(plan, file);
}

void buildMtcrfFile(TestFile& file)
{
    Plan plan = registerPlan(rowOf(ID::mtcrf), {{rS, 3}}, {}, {0x00000000, 0xFFFFFFFF, 0x12345678});
    plan.digits.push_back(fieldDigit(crm, {0x00, 0x01, 0x80, 0xFF, 0x0F, 0xF0, 0x55, 0xAA, 0x81, 0x18}));
    plan.digits.push_back({Target::Cr, 0, invalid, {0x00000000, 0x87654321}});
    appendCases(plan, file);
}

// XER is special register 1; the spr field holds the number's two five-bit halves exchanged.
constexpr uint32_t xerSpr = 1u << 5;

// Every bit of XER that the 750CL keeps: SO, OV, CA and the byte count, and the reserved bits.
const std::vector<uint64_t> xerWords{0x00000000, 0xE000007F, 0x80000000, 0x20000000, 0x1FFFFF80, 0x12345678};

void buildMfsprXerFile(TestFile& file)
{
    Plan plan = registerPlan(rowOf(ID::mfspr), {{rD, 3}}, {}, {});
    plan.word = writeField(plan.word, spr, xerSpr);
    plan.digits.push_back({Target::Xer, 0, invalid, xerWords});
    appendCases(plan, file);
}

void buildMtsprXerFile(TestFile& file)
{
    Plan plan = registerPlan(rowOf(ID::mtspr), {{rS, 3}}, {}, xerWords);
    plan.word = writeField(plan.word, spr, xerSpr);
    plan.digits.push_back({Target::Xer, 0, invalid, {0x00000000, 0xE000007F}});
    appendCases(plan, file);
}

void buildMcrxrFile(TestFile& file)
{
    Plan plan = registerPlan(rowOf(ID::mcrxr), {}, {}, {});
    plan.digits.push_back(
        {Target::Xer, 0, invalid, {0x00000000, 0x80000000, 0x40000000, 0x20000000, 0x10000000, 0xF000007F}});
    plan.digits.push_back(fieldDigit(crfD, countUpTo(8)));
    appendCases(plan, file);
}

std::vector<SecondSetFile> makeFiles()
{
    std::vector<SecondSetFile> files;
    auto add = [&](ID id, std::string_view what, std::function<void(TestFile&)> build) {
        files.push_back({rowOf(id).name + "-" + std::string(what), id, std::move(build)});
    };
    const std::vector<ID> floatingRows{ID::fadd,    ID::fadds,   ID::fdiv,   ID::fdivs,  ID::fmul,    ID::fmuls,
                                       ID::fres,    ID::frsqrte, ID::fsub,   ID::fsubs,  ID::fsel,    ID::fmadd,
                                       ID::fmadds,  ID::fmsub,   ID::fmsubs, ID::fnmadd, ID::fnmadds, ID::fnmsub,
                                       ID::fnmsubs, ID::fctiw,   ID::fctiwz, ID::frsp,   ID::fabs,    ID::fmr,
                                       ID::fnabs,   ID::fneg,    ID::fcmpu,  ID::fcmpo};
    for (ID id : floatingRows)
    {
        add(id, "fpscr", [id](TestFile& file) { buildFpscrFile(id, file); });
    }
    for (ID id : floatingRows)
    {
        add(id, "alias", [id](TestFile& file) { buildFprAliasFile(id, file); });
    }
    for (std::size_t group = 0; group < 5; ++group)
    {
        for (ID id : testGroups[group])
        {
            if (id != ID::cmpi && id != ID::cmpli) // one register: nothing to share
            {
                add(id, "alias", [id](TestFile& file) { buildGprAliasFile(id, file); });
            }
        }
    }
    add(ID::addi, "ra0", [](TestFile& file) { buildZeroBaseFile(ID::addi, file); });
    add(ID::addis, "ra0", [](TestFile& file) { buildZeroBaseFile(ID::addis, file); });
    for (ID id : testGroups[2])
    {
        add(id, "crf", [id](TestFile& file) { buildCompareFieldsFile(id, file); });
    }
    for (ID id : testGroups[5])
    {
        add(id, "bits", [id](TestFile& file) { buildCrBitsFile(id, file); });
    }
    add(ID::mffs, "fpscr", buildMffsFile);
    add(ID::mtfsf, "fields", buildMtfsfFile);
    add(ID::mtfsfi, "fields", buildMtfsfiFile);
    add(ID::mcrfs, "fields", buildMcrfsFile);
    add(ID::mcrf, "fields", buildMcrfFile);
    add(ID::mfcr, "cr", buildMfcrFile);
    add(ID::mtcrf, "masks", buildMtcrfFile);
    add(ID::mcrxr, "fields", buildMcrxrFile);
    add(ID::mfspr, "xer", buildMfsprXerFile);
    add(ID::mtspr, "xer", buildMtsprXerFile);
    return files;
}

} // namespace

std::span<const SecondSetFile> secondSetFiles()
{
    static const std::vector<SecondSetFile> files = makeFiles();
    return files;
}

const SecondSetFile* findSecondSetFile(std::string_view name)
{
    for (const SecondSetFile& file : secondSetFiles())
    {
        if (file.name == name)
        {
            return &file;
        }
    }
    return nullptr;
}

std::span<const uint32_t> fpscrSettings()
{
    return fpscrWords;
}

std::string_view whyNotCovered(std::string_view rowName)
{
    const InstructionTable& table = instructionTable();
    const auto found = std::ranges::find(table.rows, rowName, &InstructionInfo::name);
    if (found == table.rows.end())
    {
        return {};
    }
    for (const auto& group : testGroups)
    {
        if (std::ranges::find(group, found->id) != group.end())
        {
            return {};
        }
    }
    for (const SecondSetFile& file : secondSetFiles())
    {
        if (file.name.starts_with(found->name + "-"))
        {
            return {};
        }
    }
    const auto id = static_cast<uint32_t>(found->id);
    if (id >= static_cast<uint32_t>(ID::psq_l))
    {
        return "a paired single: the record has no slot for the second half of a paired-single register";
    }
    if ((id >= static_cast<uint32_t>(ID::lbz) && id <= static_cast<uint32_t>(ID::stfsux) && found->id != ID::eieio &&
         found->id != ID::isync && found->id != ID::sync))
    {
        return "a load or store: the record holds registers and no memory";
    }
    if (id >= static_cast<uint32_t>(ID::b) && id <= static_cast<uint32_t>(ID::bclr))
    {
        return "a branch: it leaves the code page, and the record holds neither LR nor CTR";
    }
    switch (found->id)
    {
    case ID::mftb:
        return "the time base moves between any two runs, so no answer can be compared";
    default:
        break;
    }
    return "a system instruction: it needs supervisor state, or acts on caches, segments, the TLB, ordering or "
           "traps, none of which the record holds";
}
