#include "common/tests/built_table.h"
#include "cpu-probe-gen/generate_tests.h"
#include "cpu-probe-gen/probe_groups.h"
#include "cpu-probe-gen/tests/covered_names.h"
#include "cpu-probe-gen/value_pools.h"

#include <bit>
#include <gtest/gtest.h>

using namespace cpuprobe;

namespace
{

// The general-purpose pool as the value table lists it, apart from the code's own.
constexpr uint32_t listedGprValues[] = {
    0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00000035, 0x12345678, 0x87654321,
};

std::vector<uint32_t> distinctWords(const TestFile& file)
{
    std::vector<uint32_t> words;
    for (const TestCase& test : file.tests)
    {
        if (words.empty() || words.back() != test.instr)
        {
            words.push_back(test.instr);
        }
    }
    return words;
}

TestFile testsOf(InstructionID id)
{
    TestFile file;
    buildTests(tableRow(id), file);
    return file;
}

// The NaN entries come from the host's numeric limits; pinning their bits makes a
// toolchain that chose other payloads change the files loudly, not silently.
TEST(ValuePools, FloatingPointBitsArePinned)
{
    const uint64_t expected[] = {
        0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000, 0x0010000000000000,
        0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF, 0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000,
        0x7FF4000000000000, 0x0000000000000001, 0x3CB0000000000000, 0x40E05EB8F5C28F5C,
    };
    ASSERT_EQ(fprValues.size(), std::size(expected));
    for (size_t index = 0; index < fprValues.size(); ++index)
    {
        EXPECT_EQ(std::bit_cast<uint64_t>(fprValues[index]), expected[index]) << "index " << index;
    }
}

// add: rA fastest, then rB; one run of 64 per state of oe (fastest) and rc.
TEST(GenerateTests, AddRunsOverItsFormFlags)
{
    const TestFile file = testsOf(InstructionID::add);
    ASSERT_EQ(file.tests.size(), 256u);
    EXPECT_EQ(distinctWords(file), (std::vector<uint32_t>{0x7CA32214, 0x7CA32614, 0x7CA32215, 0x7CA32615}));
    for (size_t index = 0; index < file.tests.size(); ++index)
    {
        const TestCase& test = file.tests[index];
        RegisterState expected;
        expected.gpr[0] = listedGprValues[index % 8];
        expected.gpr[1] = listedGprValues[(index / 8) % 8];
        EXPECT_EQ(test.instr, (std::array<uint32_t, 4>{0x7CA32214, 0x7CA32614, 0x7CA32215, 0x7CA32615})[index / 64]);
        EXPECT_EQ(test.input, expected) << "case " << index;
        EXPECT_EQ(test.output, RegisterState{}) << "case " << index;
    }
}

TEST(GenerateTests, FaddDrawsBothSourcesFromTheFloatingPool)
{
    const TestFile file = testsOf(InstructionID::fadd);
    ASSERT_EQ(file.tests.size(), 2u * 14 * 14);
    EXPECT_EQ(distinctWords(file), (std::vector<uint32_t>{0xFC61102A, 0xFC61102B}));
    for (size_t index = 0; index < file.tests.size(); ++index)
    {
        const RegisterState& input = file.tests[index].input;
        EXPECT_EQ(std::bit_cast<uint64_t>(input.fpr[0]), std::bit_cast<uint64_t>(fprValues[index % 14]));
        EXPECT_EQ(std::bit_cast<uint64_t>(input.fpr[1]), std::bit_cast<uint64_t>(fprValues[(index / 14) % 14]));
        EXPECT_EQ(std::bit_cast<uint64_t>(input.fpr[2]), 0u);
        EXPECT_EQ(input.gpr, (std::array<uint32_t, 4>{}));
    }
}

struct StateCase
{
    InstructionID id;
    size_t runs;
    size_t casesPerRun;
    std::vector<uint32_t> words; // one per run, in run order; empty where immediates vary it
};

// Register-only forms keep one word per run; the examples' words with their registers.
const StateCase stateCases[] = {
    {InstructionID::crand, 1, 4, {0x4D484A02}},                                      // crand 10,8,9
    {InstructionID::cmp, 1, 128, {0x7D032000}},                                      // l adds no run
    {InstructionID::addme, 4, 16, {0x7C8301D4, 0x7C8305D4, 0x7C8301D5, 0x7C8305D5}}, // addme r4,r3
    {InstructionID::fres, 2, 14, {0xEC400830, 0xEC400831}},                          // fres f2,f1
    {InstructionID::mulhw, 2, 64, {0x7CA32096, 0x7CA32097}},                         // no oe bit
    {InstructionID::rlwimi, 2, 4096, {}},
    {InstructionID::andi, 1, 64, {}}, // record pseudo-flags add no run
};

TEST(GenerateTests, RunsAndWordsOfTheExamples)
{
    for (const StateCase& expected : stateCases)
    {
        const TestFile file = testsOf(expected.id);
        SCOPED_TRACE(tableRow(expected.id).name);
        ASSERT_EQ(file.tests.size(), expected.runs * expected.casesPerRun);
        if (!expected.words.empty())
        {
            EXPECT_EQ(distinctWords(file), expected.words);
        }
    }

    const TestFile crand = testsOf(InstructionID::crand);
    std::vector<uint32_t> crs;
    for (const TestCase& test : crand.tests)
    {
        crs.push_back(test.input.cr);
    }
    EXPECT_EQ(crs, (std::vector<uint32_t>{0x00000000, 0x00800000, 0x00400000, 0x00C00000}));

    const TestFile cmp = testsOf(InstructionID::cmp);
    for (size_t index = 0; index < cmp.tests.size(); ++index)
    {
        EXPECT_EQ(cmp.tests[index].input.xer, index < 64 ? 0u : 0x80000000u);
    }

    const TestFile addme = testsOf(InstructionID::addme);
    for (size_t index = 0; index < addme.tests.size(); ++index)
    {
        EXPECT_EQ(addme.tests[index].input.xer, (index % 16) < 8 ? 0u : 0x20000000u);
        EXPECT_EQ(addme.tests[index].input.gpr[0], listedGprValues[index % 8]);
    }

    const TestFile fres = testsOf(InstructionID::fres);
    for (size_t index = 0; index < fres.tests.size(); ++index)
    {
        EXPECT_EQ(std::bit_cast<uint64_t>(fres.tests[index].input.fpr[0]),
                  std::bit_cast<uint64_t>(fprValues[index % 14]));
    }

    // rlwimi reads rA as r4 (gpr[1]) but the word names its destination r5, whose input stays 0.
    const TestFile rlwimi = testsOf(InstructionID::rlwimi);
    EXPECT_EQ(rlwimi.tests[0].instr, 0x50650000u);
    EXPECT_EQ(rlwimi.tests[4095].instr, 0x5065FFFEu);
    EXPECT_EQ(rlwimi.tests[64].instr, 0x50657800u); // sh = 15
    for (const TestCase& test : rlwimi.tests)
    {
        EXPECT_EQ(test.input.gpr[2], 0u);
    }
    EXPECT_EQ(rlwimi.tests[9].input.gpr[0], listedGprValues[1]);
    EXPECT_EQ(rlwimi.tests[9].input.gpr[1], listedGprValues[1]);
}

TEST(GenerateTests, ImmediatesAreWrittenIntoTheWord)
{
    const TestFile addi = testsOf(InstructionID::addi);
    ASSERT_EQ(addi.tests.size(), 64u);
    const std::vector<uint32_t> words{0x38830000, 0x38830001, 0x3883FFFF, 0x38838000,
                                      0x38837FFF, 0x38830035, 0x38831234, 0x38838765};
    for (size_t index = 0; index < addi.tests.size(); ++index)
    {
        EXPECT_EQ(addi.tests[index].instr, words[index / 8]);
        EXPECT_EQ(addi.tests[index].input.gpr[0], listedGprValues[index % 8]);
    }
    const TestFile ori = testsOf(InstructionID::ori);
    EXPECT_EQ(ori.tests[16].instr, 0x6064FFFFu); // ori r4,r3,65535
}

TEST(GenerateTests, RowWithoutPooledOperandsYieldsOneBaseCase)
{
    const TestFile sync = testsOf(InstructionID::sync);
    ASSERT_EQ(sync.tests.size(), 1u);
    EXPECT_EQ(sync.tests[0].instr, 0x7C0004ACu);
    EXPECT_EQ(sync.tests[0].input, RegisterState{});
}

// Uncovered rows too must stay inside the four-register state (the sanitised
// build reports any write past it).
TEST(GenerateTests, EveryRowBuildsWithinTheRegisterState)
{
    TestFile file;
    for (const InstructionInfo& row : builtTable().rows)
    {
        buildTests(row, file);
        ASSERT_FALSE(file.tests.empty()) << row.name;
        for (const TestCase& test : file.tests)
        {
            EXPECT_EQ(test.output, RegisterState{}) << row.name;
            EXPECT_EQ(test.input.aux1 | test.input.aux2, 0u) << row.name;
        }
    }
}

// A case holds four general and four floating-point sources; a row that reads
// more is refused in every build instead of writing past the state.
TEST(GenerateTests, RefusesRowsWithMoreSourcesThanRegisters)
{
    using enum InstructionField;
    InstructionInfo row = tableRow(InstructionID::add);
    TestFile file;
    row.read = {rA, rB, rS, rA};
    EXPECT_TRUE(buildTests(row, file));
    EXPECT_EQ(file.tests.size(), 4u * 8 * 8 * 8 * 8);

    for (const std::vector<InstructionField>& read :
         {std::vector{rA, rB, rS, rA, rB}, std::vector{frA, frB, frC, frS, frA}})
    {
        row.read = read;
        EXPECT_FALSE(buildTests(row, file));
        EXPECT_TRUE(file.tests.empty());
    }
}

TEST(TestGroups, CoverEightyThreeRowsWithTheExpectedCaseCount)
{
    std::vector<std::string> names;
    size_t cases = 0;
    for (const auto& group : testGroups)
    {
        for (InstructionID id : group)
        {
            names.push_back(tableRow(id).name);
            cases += testsOf(id).tests.size();
        }
    }
    EXPECT_EQ(names, std::vector<std::string>(coveredNames.begin(), coveredNames.end()));
    EXPECT_EQ(cases, 70208u);
}

} // namespace
