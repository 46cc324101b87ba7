// An emulator's own GoogleTest suite as the library meets it: `using
// namespace testing;` beside the library's names, a set-up that runs before
// every test (and again with --gtest_repeat), and the results compared field
// by field.
#include "cpu_model.h"

#include <console-probe/case_file.h>
#include <console-probe/decode_word.h>
#include <console-probe/register_slots.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace testing;

namespace
{

class ReplayTest : public Test
{
protected:
    // No set-up call of the library's: its tables are there on first use.
    void SetUp() override
    {
        path = std::filesystem::temp_directory_path() /
               ("replay-consumer-" + std::string(UnitTest::GetInstance()->current_test_info()->name()));
        cpuprobe::TestFile file;
        cpuprobe::TestCase add{0x7CA32214, {}, {}}; // add r5,r3,r4
        add.input.gpr[cpuprobe::Gpr::r3] = 2;
        add.input.gpr[cpuprobe::Gpr::r4] = 3;
        file.tests.push_back(add);
        ASSERT_TRUE(cpuprobe::writeTestFile(path, file, cpuprobe::Durability::Replaceable).ok());
    }
    void TearDown() override { std::filesystem::remove(path); }

    std::filesystem::path path;
};

TEST_F(ReplayTest, TheModelAnswersAsTheFileSays)
{
    cpuprobe::TestFile file;
    const cpuprobe::ReadResult read = cpuprobe::readTestFile(path, file);
    ASSERT_TRUE(read.ok()) << cpuprobe::describe(read);
    ASSERT_THAT(file.tests, SizeIs(1));
    EXPECT_EQ(cpuprobe::instructionText(file.tests[0].instr), "add rD=r5 rA=r3 rB=r4");
    cpuprobe::RegisterState expected = file.tests[0].input;
    expected.gpr[cpuprobe::Gpr::r5] = 5;
    const std::optional<cpuprobe::RegisterState> output = runModel(file.tests[0].instr, file.tests[0].input);
    ASSERT_TRUE(output.has_value());
    EXPECT_TRUE(cpuprobe::differingSlots(*output, expected).none());
}

TEST_F(ReplayTest, ADifferenceIsNamedByItsRegister)
{
    cpuprobe::RegisterState a;
    cpuprobe::RegisterState b;
    b.gpr[cpuprobe::Gpr::r6] = 1;
    const cpuprobe::RegisterSlots differing = cpuprobe::differingSlots(a, b);
    std::vector<std::string> names;
    for (std::size_t slot = 0; slot < cpuprobe::registerSlots.size(); ++slot)
    {
        if (differing[slot])
        {
            names.emplace_back(cpuprobe::registerSlots[slot].name);
        }
    }
    EXPECT_THAT(names, ElementsAre("r6"));
}

} // namespace
