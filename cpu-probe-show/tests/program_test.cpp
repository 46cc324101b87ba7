// Runs the program on small fixture files built with the shared test-file writer
// and compares its whole output, standard error and exit status.
#include "common/case_archive.h"
#include "common/tests/built_table.h"
#include "cpu-probe-show/show_records.h"
#include "cpu-probe-show/tests/json_check.h"
#include "test-support/files.h"
#include "test-support/golden.h"
#include "test-support/run_program.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace cpuprobe;

namespace
{

namespace fs = std::filesystem;
using enum InstructionField;

// Builds test and result files in a scratch directory, runs the cpu-probe-show executable on them
// as a child process and compares what it prints and its exit status with expected strings or
// golden files. addTests(), addResults() and faddResults() supply the records, which the tests
// then alter in single fields to provoke a given difference. saved() gives a file's bytes, so that
// a test can also cut them short. show() does one run, and transcript() joins several into one
// text for a golden file. JSON output is mostly passed through the strict reader as well.
uint32_t word(InstructionID id, std::initializer_list<std::pair<InstructionField, uint32_t>> fields)
{
    uint32_t value = baseWord(tableRow(id));
    for (const auto& [field, fieldValue] : fields)
    {
        value = writeField(value, field, fieldValue);
    }
    return value;
}

// Names a double by its bit pattern, since a decimal literal cannot give a NaN's payload.
double bits(uint64_t value)
{
    return std::bit_cast<double>(value);
}

std::string saved(const TestFile& file)
{
    std::ostringstream stream;
    saveTestFile(stream, file);
    return stream.str();
}

// Inputs as the generator leaves them: outputs zero.
TestFile addTests()
{
    const uint32_t add = word(InstructionID::add, {{rD, 5}, {rA, 3}, {rB, 4}});
    TestFile file;
    // Inputs 1 and 2 in the first two register slots; the second record, addo. with both oe and rc
    // set, adds 1 to 0x7FFFFFFF so that the signed sum overflows.
    file.tests.push_back({add, {0, 0, 0, 0, {1, 2, 0, 0}, {}}, {}});
    file.tests.push_back(
        {writeField(writeField(add, oe, 1), rc, 1), {0x20000000, 0, 0, 0, {0x7FFFFFFF, 1, 0, 0}, {}}, {}});
    return file;
}

// The console's answers: outputs filled, r5 the sum, and for addo. the overflow in XER and CR.
TestFile addResults()
{
    TestFile file = addTests();
    file.tests[0].output = file.tests[0].input;
    // gpr[2] is r5, the target of the add: 1 + 2 = 3.
    file.tests[0].output.gpr[2] = 3;
    file.tests[1].output = file.tests[1].input;
    file.tests[1].output.gpr[2] = 0x80000000;
    // SO, OV and CA: 0x80000000 + 0x40000000 + 0x20000000.
    file.tests[1].output.xer = 0xE0000000;
    // The top four bits are CR field 0, here 1001: LT, as 0x80000000 is negative, and SO, copied
    // from XER.
    file.tests[1].output.cr = 0x90000000;
    return file;
}

// Floating-point answers that only the bits tell apart: -0.0 and a signalling NaN's payload.
TestFile faddResults()
{
    TestFile file;
    const uint32_t fadd = word(InstructionID::fadd, {{frD, 3}, {frA, 1}, {frB, 2}});
    TestCase test{fadd, {}, {}};
    test.input.fpr = {1.5, -1.5, 0.0, 0.0};
    test.output = test.input;
    // The input in this slot is 0.0, which == would call equal to this -0.0.
    test.output.fpr[2] = bits(0x8000000000000000);
    file.tests.push_back(test);
    test.input.fpr = {bits(0x7FF0000000000001), 1.0, 0.0, 0.0};
    test.output = test.input;
    // The input NaN with its quiet bit set and its payload of 1 kept.
    test.output.fpr[2] = bits(0x7FF8000000000001);
    // At 24 characters the longest double the listing has to fit in its value column.
    test.output.fpr[3] = -2.2250738585072014e-308;
    file.tests.push_back(test);
    // A word that no row decodes.
    test = {0x00000000, {}, {}};
    // One nonzero output word, so that this record too has a change to show.
    test.output.aux1 = 1;
    file.tests.push_back(test);
    return file;
}

testsupport::ProgramRun show(const fs::path& workingDirectory, std::vector<std::string> args,
                             const testsupport::RunOptions& base = {})
{
    // args is a copy, so the executable's path can go in front without touching the caller's list.
    args.insert(args.begin(), CPU_PROBE_SHOW);
    testsupport::RunOptions options = base;
    // Paths in args are relative to this directory, which keeps the scratch directory's own name
    // out of the output and the golden files.
    options.workingDirectory = workingDirectory;
    return testsupport::runProgram(args, options);
}

// The check itself: without this, a reader that failed to run or passed
// everything would let every JSON test pass.
TEST(JsonCheck, RefusesWhatIsNotJsonInUtf8)
{
#ifdef _WIN32
    GTEST_SKIP() << "the JSON check runs python3, which the Linux build has";
#else
    struct Case
    {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"{\"name\": \"\\ufffd\\ufffd\", \"a\": [1, -0.5e3, true, null]}\n", true},
        {"\"\xc3\xbf \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\"", true},
        {"\"\xff\"", false},             // a byte that starts no sequence
        {"\"\xc0\x80\"", false},         // an overlong NUL
        {"\"\xe0\x80\xaf\"", false},     // an overlong '/'
        {"\"\xed\xa0\x80\"", false},     // a surrogate
        {"\"\xf4\x90\x80\x80\"", false}, // past U+10FFFF
        {"\"\xe2\x82\"", false},         // a sequence cut short
        {"\"\\ud800\"", false},          // half a surrogate pair as an escape
        {"\"a\tb\"", false},             // a raw control character
        {"[NaN]", false},
        {"{\"a\": 1} {}", false},
        {"{\"a\": 1,}", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(jsoncheck::problem(c.text).empty(), c.valid) << c.text;
    }
#endif
}

// A golden file's RUN line: the command, and the test or function that wrote
// the files it reads.
std::string runLine(const std::vector<std::string>& args, const std::string& tree)
{
    std::string line = "cpu-probe-show";
    for (const std::string& arg : args)
    {
        line += " " + arg;
    }
    return line + "  # in the files of " + tree;
}

// The RUN line of a transcript, whose commands are in the text.
std::string transcriptRunLine(const std::string& tree)
{
    return "each cpu-probe-show command below  # in the files of " + tree;
}

// Fails the test unless text is one valid JSON document in UTF-8.
void expectJson(const std::string& text)
{
    EXPECT_EQ(jsoncheck::problem(text), "") << text;
}

// The runs of one scenario as a shell would show them, so that one golden file
// holds every output, error line and exit status whole.
// With CPU_PROBE_SHOW_TREES=DIR the files a scenario reads are copied into DIR
// before its runs, so that the docs' sessions can run on the same trees.
std::string transcript(const fs::path& workingDirectory, const std::vector<std::vector<std::string>>& runs)
{
    if (const char* keep = std::getenv("CPU_PROBE_SHOW_TREES"); keep != nullptr)
    {
        fs::copy(workingDirectory, keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    std::string text;
    for (const std::vector<std::string>& args : runs)
    {
        const auto run = show(workingDirectory, args);
        if (std::ranges::find(args, "--json") != args.end())
        {
            expectJson(run.out);
        }
        text += "$ cpu-probe-show";
        for (const std::string& arg : args)
        {
            text += " " + arg;
        }
        text += "\n" + run.out;
        if (!run.err.empty())
        {
            text += "[stderr]\n" + run.err;
        }
        text += fmt::format("[exit {}]\n\n", run.status);
    }
    return text;
}

// GoogleTest makes a new fixture object for each test, so no test sees the files of another. root
// is bound to a member of scratch and must stay declared after it.
class ShowProgram : public testing::Test
{
protected:
    testsupport::ScratchDir scratch{"cpu-probe-show"};
    const fs::path& root = scratch.path;

    void write(const std::string& relative, const std::string& bytes)
    {
        fs::create_directories((root / relative).parent_path());
        // A failed ASSERT in a helper marks the test as failed but returns from the helper alone;
        // the test itself goes on.
        ASSERT_TRUE(testsupport::writeFile(root / relative, bytes)) << relative;
    }
    void write(const std::string& relative, const TestFile& file) { write(relative, saved(file)); }

    // "console" holds the console's results, "emulator" an emulator's, which
    // differs from it in every way a comparison meets.
    void writeResultDirectories()
    {
        write("console/add", addResults());
        // The one pair that agrees.
        write("emulator/add", addResults());

        write("console/fadd", faddResults());
        TestFile fadd = faddResults();
        // 0.0 against the console's -0.0: a difference in the sign bit alone.
        fadd.tests[0].output.fpr[2] = 0.0;
        // The console's NaN has payload 1 and this one 0, so again a single bit differs. CR is
        // changed in the same record to give it two differing fields.
        fadd.tests[1].output.fpr[2] = bits(0x7FF8000000000000);
        fadd.tests[1].output.cr = 0x01000000;
        write("emulator/fadd", fadd);

        TestFile longer = addResults();
        // Three console records against two from the emulator, for the case of unequal counts.
        longer.tests.push_back(longer.tests[0]);
        write("console/divw", longer);
        TestFile shorter = addResults();
        // An input, not an output, differs here: the two sides did not run the same case.
        shorter.tests[1].input.gpr[0] = 5;
        write("emulator/divw", shorter);

        // neg exists on the console side alone and subf on the emulator side alone.
        write("console/neg", addResults());
        write("emulator/subf", addResults());
        // A directory among the result files, which must not count as one: the summaries expect
        // five files, add, fadd, divw, neg and subf.
        fs::create_directories(root / "emulator" / "notes");
    }

    // As above, with the emulator's add wrong in r5 on both records and, on the
    // addo. record, in XER's OV and byte count and in CR fields 0 and 6.
    void writeTriageTree()
    {
        // Has to come first, as it writes an agreeing emulator/add that the last line here
        // replaces.
        writeResultDirectories();
        TestFile add = addResults();
        add.tests[0].output.gpr[2] = 4;
        add.tests[1].output.gpr[2] = 0x7FFFFFFF;
        // Against the console's 0xE0000000 the changed bits are 0x40000005: OV is lost and the
        // byte count reads 5 instead of 0.
        add.tests[1].output.xer = 0xA0000005;
        // Against 0x90000000 the changed bits are 0x10000020: SO is lost in field 0 and EQ appears
        // in field 6, the second lowest group of four bits.
        add.tests[1].output.cr = 0x80000020;
        write("emulator/add", add);
    }
};

TEST_F(ShowProgram, ListsTestAndResultFiles)
{
    write("input/add", addTests());
    write("wiiu/add", addResults());
    write("wiiu/fadd", faddResults());

    const std::vector<std::string> args{"input/add", "wiiu"};
    const auto run = show(root, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    testsupport::expectGolden("list.txt", runLine(args, "ListsTestAndResultFiles"), run.out);

    const std::vector<std::string> jsonArgs{"--json", "input/add", "wiiu"};
    const auto json = show(root, jsonArgs);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    testsupport::expectGolden("list.json", runLine(jsonArgs, "ListsTestAndResultFiles"), json.out);
    expectJson(json.out);
}

TEST_F(ShowProgram, ListsAnEmptyFile)
{
    write("input/sc", TestFile{});
    const auto run = show(root, {"input/sc"});
    EXPECT_EQ(run.status, 0);
    // With no records there is no output to tell the kinds apart, and the file counts as a test
    // file.
    EXPECT_EQ(run.out, "input/sc: test file, 0 records\n\n");
    const auto json = show(root, {"--json", "input/sc"});
    EXPECT_EQ(json.out, "{\"files\": [\n{\"path\": \"input/sc\", \"results\": false, \"records\": []}\n]}\n");
    expectJson(json.out);
}

// The bytes ff fe are no UTF-8: the JSON carries U+FFFD for each and the bytes
// in hex beside it, and stays valid; text output names the file as it is.
TEST_F(ShowProgram, NamesThatAreNotUtf8StayValidJson)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names are UTF-16; the bytes ff fe name no file there";
#else
    const std::string name = "\xff\xfe";
    write("console/" + name, addResults());
    TestFile other = addResults();
    other.tests[0].output.xer = 0x20000000;
    write("emulator/" + name, other);
    write("cut/" + name, saved(addResults()).substr(0, 20));
    testsupport::expectGolden("not-utf8.txt", transcriptRunLine("NamesThatAreNotUtf8StayValidJson"),
                              transcript(root, {{"--json", "console"},
                                                {"--json", "--diff", "console", "emulator"},
                                                {"--json", "--summary", "--diff", "console", "emulator"},
                                                {"--json", "cut"},
                                                {"--diff", "console", "emulator"}}));
#endif
}

// Each kind of ill-formed name next to well-formed ones at the edges of the
// ranges: the JSON stays valid to an independent reader, and exactly the
// ill-formed names carry their bytes beside them.
TEST_F(ShowProgram, EveryKindOfIllFormedNameStaysValidJson)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names are UTF-16";
#else
    const std::vector<std::string> wellFormed = {
        "\x7f",         "\xc2\x80",     "\xdf\xbf",         "\xe0\xa0\x80",
        "\xed\x9f\xbf", "\xee\x80\x80", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf"};
    const std::vector<std::string> illFormed = {"\x80",
                                                "\xc1\xbf",
                                                "\xe0\x9f\xbf",
                                                "\xed\xa0\x80",
                                                "\xf0\x8f\xbf\xbf",
                                                "\xf4\x90\x80\x80",
                                                "\xf5\x80\x80\x80",
                                                "\xe2\x82",
                                                "\xe2\x82x",
                                                "\xf0\x9f\x98"};
    for (const std::vector<std::string>* names : {&wellFormed, &illFormed})
    {
        for (const std::string& name : *names)
        {
            write("names/" + name, addResults());
        }
    }
    const auto run = show(root, {"--json", "names"});
    EXPECT_EQ(run.status, 0) << run.err;
    expectJson(run.out);
    std::size_t withBytes = 0;
    for (std::size_t at = run.out.find("\"pathBytes\""); at != std::string::npos;
         at = run.out.find("\"pathBytes\"", at + 1))
    {
        ++withBytes;
    }
    EXPECT_EQ(withBytes, illFormed.size());
#endif
}

// Long enough to be passed on in several pieces; the pieces must add up to the whole text.
// Names outside ASCII reach the system whole (on Windows as UTF-16), from the
// command line and from a folder's listing, and print as they are: every run
// reads as its twin over ASCII names, with the names swapped.
TEST_F(ShowProgram, NamesOutsideAsciiReachTheSystemWhole)
{
    const auto utf8 = [](std::u8string_view text) { return std::string(text.begin(), text.end()); };
    const std::vector<std::pair<std::string, std::string>> twins{{"console", utf8(u8"R\u00e9sultats")},
                                                                 {"emulator", utf8(u8"\u00e9mulateur\u0394")},
                                                                 {"anadir", utf8(u8"a\u00f1adir")}};
    const auto swapped = [&twins](std::string text)
    {
        for (const auto& [ascii, other] : twins)
        {
            for (std::size_t at = 0; (at = text.find(ascii, at)) != std::string::npos; at += other.size())
            {
                text.replace(at, ascii.size(), other);
            }
        }
        return text;
    };
    TestFile other = addResults();
    other.tests[0].output.xer = 0x20000000;
    for (const bool ascii : {true, false})
    {
        const fs::path console = root / fs::path(std::u8string(ascii ? u8"console" : u8"R\u00e9sultats"));
        const fs::path emulator = root / fs::path(std::u8string(ascii ? u8"emulator" : u8"\u00e9mulateur\u0394"));
        const fs::path name = fs::path(std::u8string(ascii ? u8"anadir" : u8"a\u00f1adir"));
        fs::create_directories(console);
        fs::create_directories(emulator);
        ASSERT_TRUE(testsupport::writeFile(console / name, saved(addResults())));
        ASSERT_TRUE(testsupport::writeFile(emulator / name, saved(other)));
    }
    const std::vector<std::vector<std::string>> runs{{"console"},
                                                     {"--json", "console/anadir"},
                                                     {"--only", "anadir", "emulator"},
                                                     {"--diff", "console", "emulator"},
                                                     {"--json", "--diff", "console/anadir", "emulator/anadir"},
                                                     {"console/anadir.gone"}};
    std::vector<std::vector<std::string>> swappedRuns;
    for (const std::vector<std::string>& args : runs)
    {
        std::vector<std::string>& copy = swappedRuns.emplace_back();
        for (const std::string& arg : args)
        {
            copy.push_back(swapped(arg));
        }
    }
    const std::string expected = swapped(transcript(root, runs));
    EXPECT_NE(expected.find(utf8(u8"R\u00e9sultats/a\u00f1adir: result file")), std::string::npos) << expected;
    EXPECT_EQ(transcript(root, swappedRuns), expected);
}

TEST_F(ShowProgram, LongFileComesOutWhole)
{
    TestFile file;
    for (uint32_t index = 0; index < 300; ++index)
    {
        TestCase test = addResults().tests[index % 2];
        test.input.gpr[3] = index;
        file.tests.push_back(test);
    }
    write("wiiu/add", file);
    text::TextSink text;
    appendFileText(text, "wiiu/add", file, Colour{});
    text::TextSink json;
    json.format("{{\"files\": [\n");
    appendFileJson(json, "wiiu/add", file);
    json.format("\n]}}\n");
    ASSERT_GT(text.appended(), 3 * 64 * 1024u);

    const auto run = show(root, {"wiiu/add"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text.text());
    const auto jsonRun = show(root, {"--json", "wiiu/add"});
    EXPECT_EQ(jsonRun.status, 0);
    EXPECT_EQ(jsonRun.out, json.text());
}

TEST_F(ShowProgram, ColoursOnlyWhenAskedFor)
{
    text::TextSink out;
    appendFileText(out, "wiiu/add", addResults(), Colour{true});
    testsupport::expectGolden("list-colour.txt", "appendFileText(out, \"wiiu/add\", addResults(), Colour{true})",
                              out.text());
}

TEST_F(ShowProgram, DiffPrintsEachDifferingRecordFieldByField)
{
    writeResultDirectories();

    const std::vector<std::string> args{"--diff", "console", "emulator"};
    const auto run = show(root, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    testsupport::expectGolden("diff.txt", runLine(args, "writeResultDirectories()"), run.out);

    const std::vector<std::string> jsonArgs{"--json", "--diff", "console", "emulator"};
    const auto json = show(root, jsonArgs);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, "");
    testsupport::expectGolden("diff.json", runLine(jsonArgs, "writeResultDirectories()"), json.out);
    expectJson(json.out);
}

// Floating-point faults planted as an emulator makes them: a signalling NaN
// whose VXSNAN it forgets and whose trap it does not take, a rounding up
// without FR and with the wrong result class, and a mode it loses.
TEST_F(ShowProgram, DiffNamesTheBitsOfFpscrAndTheFaultMarker)
{
    const uint32_t fadd = word(InstructionID::fadd, {{frD, 3}, {frA, 1}, {frB, 2}});
    TestFile console;
    TestCase trap{fadd, {}, {}};
    trap.input.aux1 = 0x00000080; // VE
    trap.input.fpr = {bits(0xFFF4000000000456), 0.0, bits(0xC045000000000000), 0.0};
    trap.output = trap.input;
    trap.output.aux1 = 0xE1000080;
    trap.output.aux2 = 8;
    console.tests.push_back(trap);
    TestCase up{fadd, {}, {}};
    up.input.aux1 = 0x00000002; // toward +infinity
    up.input.fpr = {1.0, bits(0x3CA0000000000000), 0.0, 0.0};
    up.output = up.input;
    up.output.fpr[2] = bits(0x3FF0000000000001);
    up.output.aux1 = 0x82064002; // FX XX FR FI, +normal
    console.tests.push_back(up);
    write("console/fadd-fpscr", console);

    TestFile emulator = console;
    emulator.tests[0].output.aux1 = 0x00000080;
    emulator.tests[0].output.aux2 = 0;
    emulator.tests[0].output.fpr[2] = bits(0xFFFC000000000456);
    emulator.tests[1].output.aux1 = 0x82028000; // no FR, the class of a negative number, RN lost
    write("emulator/fadd-fpscr", emulator);
    testsupport::expectGolden("fpscr.txt", transcriptRunLine("DiffNamesTheBitsOfFpscrAndTheFaultMarker"),
                              transcript(root, {{"--diff", "console", "emulator"},
                                                {"--summary", "--diff", "console", "emulator"},
                                                {"--json", "--diff", "console", "emulator"}}));
}

// A reference's known deviations masked out: the emulator agrees with the
// manual where QEMU does not (FR, and fres of zero), and is wrong itself in
// one place (FPRF). The masked records are counted apart and leave the exit
// status to the real fault; the sides carry labels; the faulty record is cut
// out into a test file; --only picks the records of one form, with --json too,
// where a form that no record has gives the error document.
TEST_F(ShowProgram, MaskedDeviationsLabelsCutsAndForms)
{
    const uint32_t fadd = word(InstructionID::fadd, {{frD, 3}, {frA, 1}, {frB, 2}});
    const uint32_t fres = word(InstructionID::fres, {{frD, 2}, {frB, 1}});
    TestFile qemu;
    TestCase up{fadd, {}, {}};
    up.input.aux1 = 0x00000002;
    up.input.fpr = {1.0, bits(0x3CA0000000000000), 0.0, 0.0};
    up.output = up.input;
    up.output.fpr[2] = bits(0x3FF0000000000001);
    up.output.aux1 = 0x82024002; // no FR
    qemu.tests.push_back(up);
    TestCase sum = up;
    sum.input.aux1 = 0;
    sum.output.fpr[2] = 1.0;
    sum.output.aux1 = 0x82024000;
    qemu.tests.push_back(sum);
    write("qemu/fadd-fpscr", qemu);
    TestFile qemuFres;
    TestCase zero{fres, {}, {}};
    zero.output.fpr[1] = 0.5;
    zero.output.aux1 = 0x84004000;
    qemuFres.tests.push_back(zero);
    TestCase dotted = zero;
    dotted.instr |= 1;
    dotted.output.cr = 0x08000000;
    qemuFres.tests.push_back(dotted);
    write("qemu/fres-fpscr", qemuFres);

    TestFile emulator = qemu;
    emulator.tests[0].output.aux1 = 0x82064002; // FR, as the manual has it
    emulator.tests[1].output.aux1 = 0x82028000; // a fault of its own: the class
    TestFile emulatorFres = qemuFres;
    emulatorFres.tests[0].output.fpr[1] = bits(0x7FF0000000000000);
    emulatorFres.tests[0].output.aux1 = 0x84005000;
    emulatorFres.tests[1].output.fpr[1] = bits(0x7FF0000000000000);
    emulatorFres.tests[1].output.aux1 = 0x84005000;
    emulatorFres.tests[1].output.cr = 0x0C000000; // CR1 wrong too
    write("emulator/fadd-fpscr", emulator);
    write("emulator/fres-fpscr", emulatorFres);
    write("deviations.txt", "# forms | case | field | bits | note\n"
                            "* | any | output.aux1 | FR | never set\n"
                            "fres | frB=zero | output.frD | all | 0.5 for infinity\n"
                            "fres | frB=zero | output.aux1 | FPRF | its class\n");
    write("bad.txt", "fadd | frQ=nan | output.aux1 | FR | no such role\n");
    fs::create_directories(root / "cut");

    const std::string mask = "--mask=deviations.txt";
    testsupport::expectGolden("mask.txt", transcriptRunLine("MaskedDeviationsLabelsCutsAndForms"),
                              transcript(root, {{mask, "--label-a", "QEMU", "--label-b", "emulator", "--cut", "cut",
                                                 "--diff", "qemu", "emulator"},
                                                {mask, "--summary", "--diff", "qemu", "emulator"},
                                                {mask, "--json", "--label-a", "QEMU", "--label-b", "emulator",
                                                 "--summary", "--diff", "qemu", "emulator"},
                                                {"--summary", "--only", "fres.", "--diff", "qemu", "emulator"},
                                                {"--only", "fadd", "--diff", "qemu", "emulator"},
                                                {"--only", "fres.", "qemu"},
                                                {"--json", "--only", "fres.", "qemu"},
                                                {"--json", "--only", "fres.", "--diff", "qemu", "emulator"},
                                                {"--json", "--only", "fres.,fsqrt.", "--diff", "qemu", "emulator"},
                                                {"cut"},
                                                {"--mask", "bad.txt", "--diff", "qemu", "emulator"},
                                                {"--mask", "deviations.txt", "qemu"}}));
}

TEST_F(ShowProgram, DiffNamesTheBitsOfXerAndCr)
{
    writeTriageTree();
    testsupport::expectGolden("bits.txt", transcriptRunLine("writeTriageTree()"),
                              transcript(root, {{"--only", "add", "--diff", "console", "emulator"},
                                                {"--json", "--only=add", "--diff", "console", "emulator"}}));
}

// Most cases first; the tie at two cases between add and fadd goes to the name,
// those at one case to the name and then the field's place in the record.
TEST_F(ShowProgram, SummaryCountsDifferingCasesPerInstructionAndField)
{
    writeTriageTree();
    testsupport::expectGolden("summary.txt", transcriptRunLine("writeTriageTree()"),
                              transcript(root, {{"--summary", "--diff", "console", "emulator"},
                                                {"--json", "--summary", "--diff", "console", "emulator"},
                                                {"--summary", "--diff", "console", "console"},
                                                {"--json", "--summary", "--diff", "console/add", "console/add"}}));
}

// Two one-record trees that only the bits tell apart: a fadd. whose -0 the
// other side gives as +0 (equal as doubles), and a subfe whose carry it drops.
TEST_F(ShowProgram, SignedZeroAndCarryDiffer)
{
    TestFile fadd;
    TestCase zero{word(InstructionID::fadd, {{frD, 3}, {frA, 1}, {frB, 2}, {rc, 1}}), {}, {}};
    zero.input.fpr = {1.5, -1.5, 0.0, 0.0};
    zero.output = zero.input;
    zero.output.fpr[2] = bits(0x8000000000000000);
    zero.output.cr = 0x02000000;
    fadd.tests.push_back(zero);
    write("console/fadd", fadd);
    fadd.tests[0].output.fpr[2] = 0.0;
    write("emulator/fadd", fadd);

    TestFile subfe;
    TestCase carry{word(InstructionID::subfe, {{rD, 5}, {rA, 3}, {rB, 4}}), {}, {}};
    carry.input.gpr = {3, 5, 0, 0};
    carry.output = carry.input;
    carry.output.gpr[2] = 1; // ~3 + 5 + 0 carries out of bit 0
    carry.output.xer = 0x20000000;
    subfe.tests.push_back(carry);
    write("console/subfe", subfe);
    subfe.tests[0].output.xer = 0;
    write("emulator/subfe", subfe);
    testsupport::expectGolden(
        "signed-zero-carry.txt", transcriptRunLine("SignedZeroAndCarryDiffer"),
        transcript(root, {{"--diff", "console", "emulator"}, {"--summary", "--diff", "console", "emulator"}}));
}

// --only picks files by name and --record one record, in a listing and in a
// comparison alike; a record past the shorter file leaves only the count line.
// A name that no file has is an error, and with --json the whole document.
TEST_F(ShowProgram, OnlyAndRecordSelect)
{
    writeTriageTree();
    testsupport::expectGolden(
        "select.txt", transcriptRunLine("writeTriageTree()"),
        transcript(root, {{"--only", "fadd", "--record", "1", "console", "emulator/fadd"},
                          {"--json", "--only", "fadd,neg", "--record=2", "console"},
                          {"--only", "add,divw", "--record", "1", "--diff", "console", "emulator"},
                          {"--only", "divw", "--record", "2", "--diff", "console", "emulator"},
                          {"--record", "9", "--diff", "console/fadd", "emulator/fadd"},
                          {"--only", "fadd,mulhw", "console"},
                          {"--json", "--only", "fadd,mulhw,sraw", "console"},
                          {"--json", "--only", "mulhw", "--diff", "console", "emulator"}}));
}

// A temporary that a killed server left (a hidden name, part of a file) is
// no result file: it neither differs nor lists.
TEST_F(ShowProgram, DiffOfAgreeingDirectoriesOrFilesExitsZero)
{
    write("console/add", addResults());
    write("console/fadd", faddResults());
    write("emulator/add", addResults());
    write("emulator/fadd", faddResults());
    write("emulator/.fadd.4242.tmp", saved(faddResults()).substr(0, 100));
    write("emulator/.hidden", addTests());

    const auto run = show(root, {"--diff", "console", "emulator"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "a: console\nb: emulator\n\nsummary: files 2, agree 2, differ 0, unreadable 0, differing "
                       "records 0\n");

    const auto listed = show(root, {"emulator"});
    EXPECT_EQ(listed.status, 0);
    std::string console = show(root, {"console"}).out;
    for (std::size_t at = 0; (at = console.find("console/", at)) != std::string::npos;)
    {
        console.replace(at, 8, "emulator/");
    }
    EXPECT_EQ(listed.out, console);

    const auto files = show(root, {"--diff", "console/fadd", "emulator/fadd"});
    EXPECT_EQ(files.status, 0);
    EXPECT_EQ(files.out, "a: console/fadd\nb: emulator/fadd\n\nsummary: files 1, agree 1, differ 0, unreadable 0, "
                         "differing records 0\n");
}

TEST_F(ShowProgram, DiffWithAnUnreadableFileExitsTwoAndComparesTheRest)
{
    writeResultDirectories();
    // The 8-byte count and 92 of the first record's 132 bytes, the two numbers in the expected
    // message.
    write("emulator/add", saved(addResults()).substr(0, 100));

    const auto run = show(root, {"--diff", "console", "emulator"});
    // An unreadable file outweighs the differences also found, which alone would give 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "cpu-probe-show: emulator/add: truncated after 0 whole records: Failed to read 132 bytes "
                       "from input stream! Read 92\n");
    // The four that differ are fadd, divw, neg and subf; the three records are both of fadd's that
    // were altered and record 1 of divw. A file found on one side alone adds no records.
    EXPECT_TRUE(run.out.ends_with("summary: files 5, agree 0, differ 4, unreadable 1, differing records 3\n"))
        << run.out;

    const auto json = show(root, {"--json", "--diff", "console", "emulator"});
    EXPECT_EQ(json.status, 2);
    // In JSON the error stands in the file's own entry, and "b: " tells which side could not be
    // read.
    EXPECT_NE(json.out.find("\n{\"name\": \"add\", \"status\": \"unreadable\", \"error\": \"b: truncated after 0 "
                            "whole records: Failed to read 132 bytes from input stream! Read 92\"},\n"),
              std::string::npos)
        << json.out;
}

struct BadFile
{
    // Becomes part of the test's name, so it may hold letters, digits and underscores only.
    const char* label;
    std::string bytes;
    const char* error;
};

class UnreadableFile : public testing::TestWithParam<BadFile>
{
protected:
    testsupport::ScratchDir scratch{"cpu-probe-show"};
};

// Each is refused whole with one line, and the files after it are still listed.
TEST_P(UnreadableFile, IsReportedInOneLine)
{
    const BadFile& bad = GetParam();
    ASSERT_TRUE(testsupport::writeFile(scratch.path / "bad", bad.bytes));
    // Eight zero bytes are a count of 0, hence a complete file with no records. It comes second on
    // the command line to show that the run goes on after the bad one.
    ASSERT_TRUE(testsupport::writeFile(scratch.path / "empty", std::string(8, '\0')));

    const auto run = show(scratch.path, {"bad", "empty"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string{"cpu-probe-show: bad: "} + bad.error + "\n");
    EXPECT_EQ(run.out, "empty: test file, 0 records\n\n");
}

// The count 1 as eight little-endian bytes, then one record of 132 bytes, 140 in all. The braces
// list single characters, since a plain literal would end at its first zero byte.
const std::string oneRecord = std::string{1, 0, 0, 0, 0, 0, 0, 0} + std::string(132, 'x');

// Covers the places where reading can stop: inside the count, inside a record, at a record that
// the count promises but the data lacks, and after the last record. For huge_count the bytes read
// as 0x7FFFFFFFFFFFFFFF, followed by one whole record, which is why the message speaks of 1.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFile,
    testing::Values(BadFile{"empty", "",
                            "truncated after 0 whole records: Failed to read 8 bytes from input stream! Read 0"},
                    BadFile{"short_count", std::string(5, '\0'),
                            "truncated after 0 whole records: Failed to read 8 bytes from input stream! Read 5"},
                    BadFile{"short_record", oneRecord.substr(0, 100),
                            "truncated after 0 whole records: Failed to read 132 bytes from input stream! Read 92"},
                    // A count far beyond the data is met by the data running out, not by memory.
                    BadFile{"huge_count", std::string(7, '\xff') + '\x7f' + oneRecord.substr(8),
                            "truncated after 1 whole record: Failed to read 132 bytes from input stream! Read 0"},
                    BadFile{"trailing_bytes", oneRecord + "zz", "unexpected bytes after 1 record (2 of 142 bytes)"}),
    [](const testing::TestParamInfo<BadFile>& param) { return std::string{param.param.label}; });

TEST(ShowProgramErrors, MissingFilesAndDirectories)
{
    testsupport::ScratchDir scratch{"cpu-probe-show"};
    fs::create_directories(scratch.path / "dir");

    const auto missing = show(scratch.path, {"nothing"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "cpu-probe-show: nothing: cannot open: No such file or directory\n");
    EXPECT_EQ(missing.out, "");

    // dir exists and is empty, so the error can come from the second path alone, and no part of a
    // comparison may be printed before it.
    const auto diff = show(scratch.path, {"--diff", "dir", "nothing"});
    EXPECT_EQ(diff.status, 2);
    EXPECT_EQ(diff.err, "cpu-probe-show: nothing: cannot open: No such file or directory\n");
    EXPECT_EQ(diff.out, "");
}

#ifndef _WIN32
// A newline in a name would split the line it is printed in, so that a name
// could forge lines: names print with control bytes escaped, in the listing,
// in the error lines and in the comparison.
TEST(ShowProgramErrors, NamesWithControlBytesPrintEscaped)
{
    testsupport::ScratchDir scratch{"cpu-probe-show"};
    fs::create_directories(scratch.path / "a\x7f");
    fs::create_directories(scratch.path / "b");
    // The part after the newline imitates a header line of the listing. Escaped, it stays within
    // the one real header, which ends in "test file, 0 records".
    ASSERT_TRUE(testsupport::writeFile(scratch.path / "a\x7f/x\nforged: result file, 9 records", std::string(8, '\0')));
    // A carriage return and a terminal's erase-line sequence, which printed raw could wipe the
    // start of the error line. The file is cut short so that its name reaches standard error.
    ASSERT_TRUE(testsupport::writeFile(scratch.path / "a\x7f/y\r\x1b[2K", oneRecord.substr(0, 100)));

    const auto listed = show(scratch.path, {"a\x7f"});
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(listed.out, "a\\x7f/x\\x0aforged: result file, 9 records: test file, 0 records\n\n");
    EXPECT_EQ(listed.err, "cpu-probe-show: a\\x7f/y\\x0d\\x1b[2K: truncated after 0 whole records: Failed to read 132 "
                          "bytes from input stream! Read 92\n");

    const auto compared = show(scratch.path, {"--diff", "a\x7f", "b"});
    // b is empty, so both files are found in a alone. The truncated y counts under that heading
    // too and not as unreadable.
    EXPECT_EQ(compared.out,
              "a: a\\x7f\nb: b\n\nx\\x0aforged: result file, 9 records: only in a\n\ny\\x0d\\x1b[2K: only in a\n\n"
              "summary: files 2, agree 0, differ 2, unreadable 0, differing records 0\n");
}
#endif

struct UsageMistake
{
    std::vector<std::string> args;
    const char* problem;
};

// Each is one line on standard error, and with --json also a JSON document on standard output.
TEST(ShowProgramErrors, UsageMistakesExitTwo)
{
    const UsageMistake mistakes[] = {
        {{}, "nothing to list: name files or directories"},
        {{"--json"}, "nothing to list: name files or directories"},
        {{"--diff", "a"}, "--diff needs two paths, A and B"},
        {{"--json", "--diff", "a", "b", "c"}, "--diff needs two paths, A and B"},
        {{"--colour", "a"}, "unknown option --colour"},
        {{"--json=1", "a"}, "unknown option --json=1"},
        {{"--summary", "a"}, "--summary goes with --diff"},
        {{"--only", "add,,fadd", "a"}, "--only needs a list of names separated by commas, such as add,fadd"},
        {{"a", "--only"}, "--only needs a list of names separated by commas, such as add,fadd"},
        {{"--only=", "a"}, "--only needs a list of names separated by commas, such as add,fadd"},
        {{"--json", "--record", "-1", "a"}, "--record needs a record number (0, 1, ...)"},
        {{"--record=1x", "a"}, "--record needs a record number (0, 1, ...)"},
        {{"--record", "99999999999999999999", "a"}, "--record needs a record number (0, 1, ...)"},
    };
    for (const UsageMistake& mistake : mistakes)
    {
        const std::string message = std::string{mistake.problem} + " (cpu-probe-show --help shows the usage)";
        const auto run = show(fs::current_path(), mistake.args);
        const bool json = std::ranges::find(mistake.args, "--json") != mistake.args.end();
        EXPECT_EQ(run.status, 2) << testing::PrintToString(mistake.args);
        EXPECT_EQ(run.err, "cpu-probe-show: " + message + "\n") << testing::PrintToString(mistake.args);
        EXPECT_EQ(run.out, json ? "{\"error\": \"" + message + "\"}\n" : "") << testing::PrintToString(mistake.args);
    }
    const auto help = show(fs::current_path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    testsupport::expectGolden("help.txt", "cpu-probe-show --help", help.out);
    const auto version = show(fs::current_path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "cpu-probe-show " PROBE_VERSION "\n");
}

TEST(ShowProgramErrors, JsonRunThatCannotStartStillWritesJson)
{
    testsupport::ScratchDir scratch{"cpu-probe-show"};
    fs::create_directories(scratch.path / "dir");
    const auto run = show(scratch.path, {"--json", "--diff", "dir", "nothing"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "cpu-probe-show: nothing: cannot open: No such file or directory\n");
    // A comparison that cannot start writes a single error object as its whole document, while the
    // listing below keeps its "files" array and puts the error object inside.
    EXPECT_EQ(run.out, "{\"path\": \"nothing\", \"error\": \"cannot open: No such file or directory\"}\n");
    expectJson(run.out);

    // The empty directory adds no entry, so the array holds just the error.
    const auto listing = show(scratch.path, {"--json", "dir", "nothing"});
    EXPECT_EQ(listing.status, 2);
    EXPECT_EQ(listing.err, "cpu-probe-show: nothing: cannot open: No such file or directory\n");
    EXPECT_EQ(listing.out,
              "{\"files\": [\n{\"path\": \"nothing\", \"error\": \"cannot open: No such file or directory\"}\n]}\n");
    expectJson(listing.out);
}

TEST(ShowProgramErrors, FailedWriteExitsTwo)
{
    testsupport::ScratchDir scratch{"cpu-probe-show"};
    ASSERT_TRUE(testsupport::writeFile(scratch.path / "add", saved(addResults())));
    // Writes to /dev/full fail as on a full disk. So short a listing can sit in the stdio buffer
    // until it is flushed, so the failure may first show at the flush and has to reach the exit
    // status from there.
    const auto run = show(scratch.path, {"add"}, {.outputFile = "/dev/full"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "cpu-probe-show: standard output: cannot write: No space left on device\n");
}

} // namespace
