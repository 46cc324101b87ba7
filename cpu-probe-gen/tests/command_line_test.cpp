// The generator's command line through its binary: --help and --version
// answer, --only and --output pick the files and where they go, anything else
// is refused, and a refusal writes no file.
#include "test-support/files.h"
#include "test-support/golden.h"
#include "test-support/run_program.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Run where a real run would write its files, so that a refused command line
// that still wrote would show in the directory.
TEST(GeneratorCommandLine, AnswersHelpAndVersionAndRefusesArguments)
{
    // One command line and the whole of what it must produce. Both streams are compared in full,
    // so text on the wrong stream fails as surely as wrong text.
    struct Row
    {
        // What follows the program's name; the loop below puts the binary in front.
        std::vector<std::string> arguments;
        // In this table 0 goes with an answer on standard output and 2 with a refusal, which
        // leaves standard output empty.
        int status;
        std::string out;
        std::string err;
    };
    // The tail that every refusal below ends with. It is a std::string so that + can join it to a
    // literal; adjacent literals are merged before the + applies, so a message split over two
    // lines still gets the tail once, at its end.
    const std::string hint = " (cpu-probe-gen --help shows the usage)\n";
    // The rows come in near pairs that pin down distinctions. "--output=a" followed by "--output
    // b" counts as giving the same option twice, whichever spelling is used. "--only" with nothing
    // after it lacks a value, while "--only" with an empty string has a value that is a malformed
    // list. A valid --help or --version does not hide a bad argument after it: "--help -v" is
    // refused for -v. A name that belongs to the other set is refused differently from one that is
    // not covered at all.
    const Row rows[] = {
        {{"--version"}, 0, "cpu-probe-gen " PROBE_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "cpu-probe-gen: unknown option --bogus" + hint},
        {{"--help=1"}, 2, "", "cpu-probe-gen: unknown option --help=1" + hint},
        {{"-h", "x"}, 2, "", "cpu-probe-gen: unexpected argument x" + hint},
        {{"--output=a", "--output", "b"}, 2, "", "cpu-probe-gen: --output given twice" + hint},
        {{"--only=add,,or"}, 2, "", "cpu-probe-gen: --only takes names separated by commas, not \"add,,or\"" + hint},
        {{"--output="}, 2, "", "cpu-probe-gen: --output needs a directory" + hint},
        {{"tests/cpu/input"}, 2, "", "cpu-probe-gen: unexpected argument tests/cpu/input" + hint},
        {{"--version", "--help"}, 2, "", "cpu-probe-gen: unexpected argument --help" + hint},
        {{"--help", "-v"}, 2, "", "cpu-probe-gen: unknown option -v" + hint},
        {{"--only"}, 2, "", "cpu-probe-gen: --only needs a value" + hint},
        {{"--only", "add,,or"}, 2, "", "cpu-probe-gen: --only takes names separated by commas, not \"add,,or\"" + hint},
        {{"--only", ""}, 2, "", "cpu-probe-gen: --only takes names separated by commas, not \"\"" + hint},
        {{"--only", "add", "--only", "frsqrte"},
         2,
         "",
         "cpu-probe-gen: --only: frsqrte has files in the second set only: --edges --only "
         "frsqrte-fpscr,frsqrte-alias" +
             hint},
        {{"--only", "lwz"},
         2,
         "",
         "cpu-probe-gen: --only: lwz is not covered: a load or store: the record holds registers and no memory" + hint},
        {{"--edges", "--only", "ps_madd"},
         2,
         "",
         "cpu-probe-gen: --only: ps_madd is not covered: a paired single: the record has no slot for the second "
         "half of a paired-single register" +
             hint},
        {{"--edges", "--only", "bclr"},
         2,
         "",
         "cpu-probe-gen: --only: bclr is not covered: a branch: it leaves the code page, and the record holds "
         "neither LR nor CTR" +
             hint},
        {{"--only", "mtmsr"},
         2,
         "",
         "cpu-probe-gen: --only: mtmsr is not covered: a system instruction: it needs supervisor state, or acts on "
         "caches, segments, the TLB, ordering or traps, none of which the record holds" +
             hint},
        {{"--edges", "--only", "fadd"}, 2, "", "cpu-probe-gen: --only: the second set has no file named fadd" + hint},
        {{"--only", "fadd-fpscr"}, 2, "", "cpu-probe-gen: --only: no covered instruction is named fadd-fpscr" + hint},
        {{"--edges", "--edges"}, 2, "", "cpu-probe-gen: --edges given twice" + hint},
        {{"--only", "add", "or"}, 2, "", "cpu-probe-gen: unexpected argument or" + hint},
        {{"--output", ""}, 2, "", "cpu-probe-gen: --output needs a directory" + hint},
        {{"--output", "a", "--output", "b"}, 2, "", "cpu-probe-gen: --output given twice" + hint},
        {{"--only", "add", "--help"}, 2, "", "cpu-probe-gen: unexpected argument --help" + hint},
        {{"--list", "--list"}, 2, "", "cpu-probe-gen: --list given twice" + hint},
        {{"--list=1"}, 2, "", "cpu-probe-gen: unknown option --list=1" + hint},
        {{"--list", "--only", "fadd-fpscr"},
         2,
         "",
         "cpu-probe-gen: --only: no covered instruction is named fadd-fpscr" + hint},
        {{"--list", "--only", "frsqrte"},
         2,
         "",
         "cpu-probe-gen: --only: frsqrte has files in the second set only: --edges --only "
         "frsqrte-fpscr,frsqrte-alias" +
             hint},
        // The second set's files in the order a run writes them, whatever the order asked for.
        {{"--edges", "--list", "--only", "add-alias,fadd-fpscr", "--output", "elsewhere"},
         0,
         "fadd-fpscr elsewhere/fadd-fpscr 5120\nadd-alias elsewhere/add-alias 1008\n",
         ""},
    };
    testsupport::ScratchDir scratch{"cpu-probe-gen-arguments"};
    const fs::path input = scratch.path / "tests" / "cpu" / "input";
    // The default directory has to exist, or a refused run that tried to write might fail for want
    // of it and leave nothing to find.
    fs::create_directories(input);
    // Help stands outside the table because its text is compared with a golden file instead of a
    // literal.
    const testsupport::ProgramRun help =
        testsupport::runProgram({CPU_PROBE_GEN, "--help"}, {.workingDirectory = scratch.path});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    testsupport::expectGolden("help.txt", "cpu-probe-gen --help", help.out);
    // The short form is held to the long form's output, so the golden file is needed only once.
    EXPECT_EQ(testsupport::runProgram({CPU_PROBE_GEN, "-h"}, {.workingDirectory = scratch.path}).out, help.out);
    // All rows share one scratch directory, so the checks after the loop cover every run at once,
    // but a stray file found there does not tell which row wrote it.
    for (const Row& row : rows)
    {
        std::vector<std::string> argv{CPU_PROBE_GEN};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        const testsupport::ProgramRun run = testsupport::runProgram(argv, {.workingDirectory = scratch.path});
        // EXPECT lets the remaining rows run after a mismatch, and the printed arguments tell
        // which row failed.
        EXPECT_EQ(run.status, row.status) << testing::PrintToString(row.arguments);
        EXPECT_EQ(run.out, row.out) << testing::PrintToString(row.arguments);
        EXPECT_EQ(run.err, row.err) << testing::PrintToString(row.arguments);
    }
    EXPECT_TRUE(fs::is_empty(input));
    // The count takes in the top level only, and {} becomes the end iterator. It would catch an
    // "a", "b" or "elsewhere" created by a row that names one as its output, including the last
    // row, which succeeds but only lists.
    EXPECT_EQ(std::distance(fs::directory_iterator{scratch.path}, {}), 1); // only tests/
}

// The selected files, and only those, in the other directory, with the bytes
// of a run without options; the default directory is left alone.
TEST(GeneratorCommandLine, OnlyAndOutputWriteTheNamedFilesElsewhere)
{
    testsupport::ScratchDir scratch{"cpu-probe-gen-only"};
    const fs::path input = scratch.path / "tests" / "cpu" / "input";
    const fs::path elsewhere = scratch.path / "elsewhere";
    fs::create_directories(input);
    fs::create_directories(elsewhere);
    // Both spellings of --only are mixed here, and its repeats add up: "or,fneg" and then "addicx"
    // select three files. A repeated --output is refused instead.
    const testsupport::ProgramRun run =
        testsupport::runProgram({CPU_PROBE_GEN, "--only", "or,fneg", "--output=elsewhere", "--only=addicx"},
                                {.workingDirectory = scratch.path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // This must come before the full run below, which fills the same directory.
    EXPECT_TRUE(fs::is_empty(input));
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator{elsewhere})
    {
        names.insert(entry.path().filename().string());
    }
    // Comparing whole sets fails on an extra file as well as on a missing one, and ensures that
    // the loop below has names to go through.
    EXPECT_EQ(names, (std::set<std::string>{"addicx", "fneg", "or"}));

    const testsupport::ProgramRun full = testsupport::runProgram({CPU_PROBE_GEN}, {.workingDirectory = scratch.path});
    // Without a successful full run there is nothing to compare with, so the test stops here.
    ASSERT_EQ(full.status, 0);
    for (const std::string& name : names)
    {
        EXPECT_EQ(testsupport::readFile(elsewhere / name), testsupport::readFile(input / name)) << name;
    }
}

// An output directory named outside ASCII reaches the system whole (on
// Windows as UTF-16), and gets the bytes of a run without options.
TEST(GeneratorCommandLine, OutputNamedOutsideAscii)
{
    testsupport::ScratchDir scratch{"cpu-probe-gen-names"};
    const fs::path input = scratch.path / "tests" / "cpu" / "input";
    // A path built from a u8 literal is read as UTF-8 on every platform; one built from a plain
    // string would go through the native narrow encoding on Windows. The name has one character
    // inside Latin-1 and one outside it.
    const fs::path elsewhere = scratch.path / fs::path(u8"Entr\u00e9e\u4e00");
    fs::create_directories(input);
    fs::create_directories(elsewhere);
    const std::u8string output = u8"Entr\u00e9e\u4e00";
    // The characters of a u8string are char8_t, so they are copied one by one into the std::string
    // that an argument needs. The name's seven characters become ten bytes, since the accented
    // letter takes two and the last character three.
    const testsupport::ProgramRun run =
        testsupport::runProgram({CPU_PROBE_GEN, "--only", "or", "--output", std::string(output.begin(), output.end())},
                                {.workingDirectory = scratch.path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The file must have landed in this very directory, alone.
    EXPECT_EQ(std::distance(fs::directory_iterator{elsewhere}, {}), 1);
    const testsupport::ProgramRun full =
        testsupport::runProgram({CPU_PROBE_GEN, "--only", "or"}, {.workingDirectory = scratch.path});
    ASSERT_EQ(full.status, 0);
    EXPECT_EQ(testsupport::readFile(elsewhere / "or"), testsupport::readFile(input / "or"));
    // Two empty results would also compare equal, so the content is checked to be there.
    EXPECT_FALSE(testsupport::readFile(input / "or").empty());
}

// --list names every covered instruction with its file and its cases, in the
// order a run writes them, and writes nothing; --only and --output narrow and
// move it as they do a run, whose files then hold the cases listed (a count
// of 8 bytes, then 132 a record).
TEST(GeneratorCommandLine, ListNamesTheFilesARunWouldWrite)
{
    testsupport::ScratchDir scratch{"cpu-probe-gen-list"};
    // No output directory exists yet, neither the default one nor "elsewhere", so listing has to
    // work without one.
    const testsupport::ProgramRun all =
        testsupport::runProgram({CPU_PROBE_GEN, "--list"}, {.workingDirectory = scratch.path});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    testsupport::expectGolden("list.txt", "cpu-probe-gen --list", all.out);
    // The names are asked for as fneg, add, yet the expected listing has add first.
    const testsupport::ProgramRun some = testsupport::runProgram(
        {CPU_PROBE_GEN, "--only=fneg,add", "--list", "--output", "elsewhere"}, {.workingDirectory = scratch.path});
    EXPECT_EQ(some.status, 0);
    EXPECT_EQ(some.out, "add elsewhere/add 256\nfneg elsewhere/fneg 28\n");
    // Checked after both listings and before "elsewhere" is made, since that directory would
    // itself make the scratch directory non-empty.
    EXPECT_TRUE(fs::is_empty(scratch.path));
    fs::create_directories(scratch.path / "elsewhere");
    // The same selection without --list, so that the counts printed above can be held against real
    // files.
    ASSERT_EQ(testsupport::runProgram({CPU_PROBE_GEN, "--only=fneg,add", "--output", "elsewhere"},
                                      {.workingDirectory = scratch.path})
                  .status,
              0);
    // The listed 256 cases give 8 + 256 * 132 = 33800 bytes, and the 28 of fneg give 3704. The u
    // suffix makes the sum unsigned, like the size it is compared with.
    EXPECT_EQ(fs::file_size(scratch.path / "elsewhere" / "add"), 8 + 256 * 132u);
    EXPECT_EQ(fs::file_size(scratch.path / "elsewhere" / "fneg"), 8 + 28 * 132u);
}

} // namespace
