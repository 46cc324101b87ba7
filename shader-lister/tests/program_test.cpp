// Whole runs of the shader-lister program: exit status and every byte of its
// output. The expected listings live in tests/golden/; to regenerate them after
// an intended change, run the tests with UPDATE_GOLDEN=1 and review the diff.
#include "shader-lister/gsh_writer.h"
#include "shader-lister/word_file.h"

#include "latte/encode.h"
#include "latte/shadir/tests/shader_compiler.h"

#include "test-support/files.h"
#include "test-support/golden.h"
#include "test-support/run_program.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using testsupport::expectGolden;
using testsupport::readFile;
using testsupport::writeFile;

// The program's output and errors in one text, as a user at a terminal sees them.
testsupport::ProgramRun run(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), SHADER_LISTER);
    return testsupport::runProgram(arguments, {.mergeErrors = true});
}

// The tool without sanitizers, whose address space can be limited, under a
// limit of `bytes` of address space.
testsupport::ProgramRun runLimited(uint64_t bytes, std::vector<std::string> arguments,
                                   const testsupport::RunOptions& options = {})
{
    std::vector<std::string> command{"/usr/bin/prlimit", "--as=" + std::to_string(bytes), "--",
                                     SHADER_LISTER_UNSANITIZED};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testsupport::runProgram(command, options);
}

constexpr uint64_t mib = uint64_t(1) << 20;

std::string asText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

const std::string dashes = "----------------------------------------------\n";
const std::string disassemblyBanner = dashes + "                  Disassembly                 \n" + dashes;
const std::string blocksBanner = dashes + "                    Blocks                    \n" + dashes;
const std::string hlslBanner = dashes + "                     HLSL                     \n" + dashes;

class ShaderListerProgram : public testing::Test
{
protected:
    testsupport::ScratchDir scratch{"shader-lister"};
    const fs::path& dir = scratch.path;

    // The commands of this test so far, as a golden file's RUN line names them.
    std::string runLine;

    std::string shown(const std::vector<std::string>& command) const
    {
        return testsupport::commandLine(command, {{SHADER_LISTER, "shader-lister"},
                                                  {GSH_PACK, "gsh-pack"},
                                                  {FIXTURES_DIR, "shader-lister/fixtures"},
                                                  {SAMPLE_GSH, "BUILD/shader-lister/sample.gsh"},
                                                  {dir.string(), ""}});
    }

    // Packs word files into a container in the test directory.
    fs::path pack(const std::string& name, const std::vector<std::string>& blocks)
    {
        fs::path file = dir / name;
        std::vector<std::string> command{GSH_PACK, file.string()};
        command.insert(command.end(), blocks.begin(), blocks.end());
        const testsupport::ProgramRun packed = testsupport::runProgram(command, {.mergeErrors = true});
        EXPECT_EQ(packed.status, 0) << packed.out;
        runLine = shown(command) + " && ";
        return file;
    }

    // Runs the lister as `run` does, and adds it to the RUN line after the packing.
    testsupport::ProgramRun list(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{SHADER_LISTER};
        command.insert(command.end(), arguments.begin(), arguments.end());
        runLine += shown(command);
        return testsupport::runProgram(command, {.mergeErrors = true});
    }
};

TEST_F(ShaderListerProgram, ListsTheSampleContainer)
{
    const testsupport::ProgramRun result = list({SAMPLE_GSH});
    EXPECT_EQ(result.status, 0);
    expectGolden("sample.txt", runLine, result.out);
}

TEST_F(ShaderListerProgram, ListsCompilerOutput)
{
    const std::string fixtures = FIXTURES_DIR;
    const fs::path file = pack("texture.gsh", {"7", fixtures + "/ps_texture.words"});
    const testsupport::ProgramRun result = list({file.string()});
    EXPECT_EQ(result.status, 0);
    expectGolden("ps_texture.txt", runLine, result.out);
}

// A loop inside a conditional, left through a JUMP over a plain LOOP_BREAK,
// with a DOT4 and a SAMPLE_C; then a vertex shader of scalar arithmetic.
TEST_F(ShaderListerProgram, ListsNestedFlowAndArithmetic)
{
    const std::string fixtures = FIXTURES_DIR;
    const fs::path file = pack("nested.gsh", {"7", fixtures + "/ps_nested.words", "5", fixtures + "/vs_math.words"});
    const testsupport::ProgramRun result = list({file.string()});
    EXPECT_EQ(result.status, 0);
    expectGolden("nested_and_math.txt", runLine, result.out);
}

// Vertex shaders that read buffers through VTX clauses: one leaves its loop
// through a LOOP_BREAK and runs its body under the predicate, the other reads
// integer literals.
TEST_F(ShaderListerProgram, ListsVertexFetchesLoopBreaksAndPredication)
{
    const std::string fixtures = FIXTURES_DIR;
    const fs::path file =
        pack("fetch.gsh", {"5", fixtures + "/vs_fetch_loop.words", "5", fixtures + "/vs_fetch.words"});
    const testsupport::ProgramRun result = list({file.string()});
    EXPECT_EQ(result.status, 0);
    expectGolden("vertex_fetch.txt", runLine, result.out);
}

TEST_F(ShaderListerProgram, FailuresPrintOneLineAndExitWithMinusOne)
{
    const fs::path missing = dir / "missing.gsh";
    const fs::path wrongMagic = dir / "wrong.gsh";
    shader_lister::GshWriter wrong;
    wrong.fileHeader({.magic = 0x47667833}); // "Gfx3"
    writeFile(wrongMagic, std::string(wrong.bytes.begin(), wrong.bytes.end()));
    const fs::path shortFile = dir / "short.gsh";
    writeFile(shortFile, "Gf");
    // Raw programs that hold no whole CF slot, no whole words, or a container.
    const fs::path threeBytes = dir / "three.bin";
    writeFile(threeBytes, "abc");
    const fs::path oneWord = dir / "word.bin";
    writeFile(oneWord, std::string(4, '\0'));
    const fs::path tenBytes = dir / "ten.bin";
    writeFile(tenBytes, std::string(10, '\0'));

    struct Case
    {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{}, "Usage: shader-lister [--raw vertex|pixel] [--sections LIST] [--shader N] [--words] FILE\n"},
        {{missing.string()}, "Cannot open " + missing.string() + ": No such file or directory\n"},
        {{dir.string()}, "Cannot read " + dir.string() + ": Is a directory\n"},
        {{wrongMagic.string()}, "Unexpected gsh magic 1197897779\n"},
        {{shortFile.string()}, "Truncated file header at offset 0: 2 bytes, 4 needed\n"},
        {{"/dev/zero"}, "Cannot read /dev/zero: larger than 268435456 bytes\n"},
        {{"--raw", "pixel", threeBytes.string()}, "Raw program of 3 bytes is shorter than one CF slot (8 bytes)\n"},
        {{"--raw", "vertex", oneWord.string()}, "Raw program of 4 bytes is shorter than one CF slot (8 bytes)\n"},
        {{"--raw", "pixel", tenBytes.string()}, "Raw program of 10 bytes is not a whole number of 32-bit words\n"},
        {{"--raw", "vertex", SAMPLE_GSH},
         "Raw program begins with \"Gfx2\" and looks like a gsh container: list it without --raw\n"},
    };
    for (const Case& c : cases)
    {
        const testsupport::ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.status, 255) << c.output;
        EXPECT_EQ(result.out, c.output);
    }
}

#ifndef _WIN32
// A name that holds a newline would split the error line and could forge one.
TEST_F(ShaderListerProgram, ANameWithControlBytesPrintsEscaped)
{
    const fs::path named = dir / "in\nUnexpected gsh magic 0";
    fs::create_directories(named);
    const testsupport::ProgramRun result = run({named.string()});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "Cannot read " + dir.string() + "/in\\x0aUnexpected gsh magic 0: Is a directory\n");
}
#endif

TEST_F(ShaderListerProgram, TruncatedDataEndsTheListingAfterEarlierBlocks)
{
    const std::string fixtures = FIXTURES_DIR;
    const fs::path whole =
        pack("whole.gsh", {"7", fixtures + "/ps_texture.words", "5", fixtures + "/vs_transform.words"});
    std::string bytes = readFile(whole);
    bytes.resize(bytes.size() - 1);
    const fs::path cut = dir / "cut.gsh";
    writeFile(cut, bytes);

    const testsupport::ProgramRun first = run({pack("first.gsh", {"7", fixtures + "/ps_texture.words"}).string()});
    const testsupport::ProgramRun result = run({cut.string()});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, first.out + "Truncated block data at offset 232: 143 bytes, 144 needed\n");
}

// 40,000 loop starts without an end (320 KB): the whole disassembly used to
// be built in memory with every line indented further, 1.6 GB of text. Now
// the indentation stops at 32 levels and the text goes out as it is made,
// within an address space of 256 MB, the IR's unpaired loops left plain.
TEST_F(ShaderListerProgram, UnclosedLoopsListInBoundedMemory)
{
    if (!testsupport::canLimitAddressSpace())
    {
        GTEST_SKIP() << "no address-space limit to run under on this host";
    }
    constexpr uint32_t starts = 40000;
    latte::encode::ProgramWords program;
    for (uint32_t i = 0; i < starts; ++i)
    {
        program.at(i, latte::encode::Cf{.inst = latte::CfInst::LoopStart});
    }
    shader_lister::GshWriter file;
    file.fileHeader();
    file.block({.type = uint32_t(shader_lister::BlockType::VertexShaderProgram)}, program.bytes());
    const fs::path path = dir / "loops.gsh";
    writeFile(path, asText(file.bytes));

    std::string disassembly;
    std::string blocks;
    std::string hlsl;
    for (uint32_t i = 0; i < starts; ++i)
    {
        disassembly += std::string(std::size_t{2} * std::min(i, 32u), ' ') + (i < 10 ? "0" : "") + std::to_string(i) +
                       " LOOP_START FAIL_JUMP_ADDR(0)\n\n";
        blocks += std::to_string(i) + " LOOP_START\n";
        hlsl += "// Unimplemented LOOP_START;\n";
    }
    const testsupport::ProgramRun result = runLimited(256 * mib, {path.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out ==
                disassemblyBanner + disassembly + "\n\n" + blocksBanner + blocks + "\n" + hlslBanner + hlsl + "\n\n")
        << result.out.size() << " bytes of output";
}

TEST_F(ShaderListerProgram, RunningOutOfMemoryIsOneLine)
{
    if (!testsupport::canLimitAddressSpace())
    {
        GTEST_SKIP() << "no address-space limit to run under on this host";
    }
    // Reading stops at 256 MiB, far above this limit.
    const testsupport::ProgramRun result = runLimited(64 * mib, {"/dev/zero"}, {.mergeErrors = true});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "Out of memory\n");
}

// Output that cannot be written ends the run with a line on standard error,
// a message of the tool's own included.
TEST_F(ShaderListerProgram, FailedWritesEndTheRun)
{
    const fs::path wrongMagic = dir / "wrong.gsh";
    writeFile(wrongMagic, "Gfx3");
    struct Case
    {
        std::string file;
        testsupport::RunOptions options;
        std::string error;
    };
    const Case cases[] = {
        {SAMPLE_GSH, {.outputFile = "/dev/full"}, "Cannot write the listing: No space left on device\n"},
        {SAMPLE_GSH, {.closeOutput = true}, "Cannot write the listing: Bad file descriptor\n"},
        {wrongMagic.string(), {.outputFile = "/dev/full"}, "Cannot write the listing: No space left on device\n"},
        {(dir / "missing").string(), {.closeOutput = true}, "Cannot write the listing: Bad file descriptor\n"},
    };
    for (const Case& c : cases)
    {
        const testsupport::ProgramRun result = testsupport::runProgram({SHADER_LISTER, c.file}, c.options);
        EXPECT_EQ(result.status, 255) << c.file;
        EXPECT_EQ(result.out, "") << c.file;
        EXPECT_EQ(result.err, c.error) << c.file;
    }
}

// A raw dump of a program's words lists exactly as the same words inside a
// container, from a file or from standard input.
TEST_F(ShaderListerProgram, RawProgramsListAsInsideAContainer)
{
    const std::string fixtures = FIXTURES_DIR;
    struct Case
    {
        std::string kind;
        std::string type;
        std::string words;
        std::string golden;
    };
    const Case cases[] = {
        {"pixel", "7", "ps_texture.words", "ps_texture.txt"},
        {"vertex", "5", "vs_transform.words", ""},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> words;
        std::string error;
        ASSERT_TRUE(shader_lister::readWordFile(fixtures + "/" + c.words, words, error)) << error;
        const std::string raw = asText(latte::encode::littleEndianBytes(words));
        const fs::path rawFile = dir / (c.words + ".bin");
        writeFile(rawFile, raw);
        const testsupport::ProgramRun inside = run({pack("one.gsh", {c.type, fixtures + "/" + c.words}).string()});
        ASSERT_EQ(inside.status, 0);
        if (!c.golden.empty())
        {
            EXPECT_EQ(inside.out, testsupport::goldenOutput(c.golden));
        }

        const testsupport::ProgramRun fromFile = run({"--raw", c.kind, rawFile.string()});
        EXPECT_EQ(fromFile.status, 0);
        EXPECT_EQ(fromFile.out, inside.out) << c.words;
        const testsupport::ProgramRun fromInput =
            testsupport::runProgram({SHADER_LISTER, "--raw=" + c.kind, "-"}, {.input = raw, .mergeErrors = true});
        EXPECT_EQ(fromInput.status, 0);
        EXPECT_EQ(fromInput.out, inside.out) << c.words;
    }
}

// A VTX clause's fetches under --words: each shows both of its slots.
TEST_F(ShaderListerProgram, WordsOfVertexFetches)
{
    const std::string fixtures = FIXTURES_DIR;
    const fs::path file = pack("fetch.gsh", {"5", fixtures + "/vs_fetch.words"});
    const testsupport::ProgramRun result = list({"--words", "--sections", "disassembly", file.string()});
    EXPECT_EQ(result.status, 0);
    expectGolden("vertex_fetch_words.txt", runLine, result.out);
}

// gsh-pack reads word files or, with --raw, the microcode as llvm-objcopy
// writes it, to the same container; a bad command line is status 2.
TEST_F(ShaderListerProgram, GshPackTakesWordsOrRawMicrocode)
{
    const std::string fixtures = FIXTURES_DIR;
    std::vector<uint32_t> words;
    std::string error;
    ASSERT_TRUE(shader_lister::readWordFile(fixtures + "/ps_texture.words", words, error)) << error;
    const fs::path rawFile = dir / "ps_texture.bin";
    writeFile(rawFile, asText(latte::encode::littleEndianBytes(words)));
    const fs::path fromWords = pack("words.gsh", {"7", fixtures + "/ps_texture.words"});
    const fs::path fromRaw = dir / "raw.gsh";
    const testsupport::ProgramRun packed =
        testsupport::runProgram({GSH_PACK, "--raw", fromRaw.string(), "7", rawFile.string()}, {.mergeErrors = true});
    EXPECT_EQ(packed.status, 0) << packed.out;
    EXPECT_EQ(readFile(fromRaw), readFile(fromWords));

    const testsupport::ProgramRun help = testsupport::runProgram({GSH_PACK, "--help"});
    EXPECT_EQ(help.status, 0);
    expectGolden("gsh_pack_help.txt", "gsh-pack --help", help.out);

    const fs::path cut = dir / "cut.bin";
    writeFile(cut, "abcde");
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::string usage = " (gsh-pack --help shows the usage)\n";
    const std::string out = (dir / "out.gsh").string();
    const Case cases[] = {
        {{}, 2, "", "gsh-pack: OUTPUT, TYPE and PROGRAM are needed" + usage},
        {{out, "5"}, 2, "", "gsh-pack: each TYPE needs its PROGRAM, after OUTPUT" + usage},
        {{out, "5", rawFile.string(), "7"}, 2, "", "gsh-pack: each TYPE needs its PROGRAM, after OUTPUT" + usage},
        {{out, "vertex", rawFile.string()},
         2,
         "",
         "gsh-pack: block type \"vertex\" is not a number (5 vertex shader, 7 pixel shader)" + usage},
        {{"--words", out, "5", rawFile.string()}, 2, "", "gsh-pack: unknown option --words" + usage},
        {{out, "7", rawFile.string()},
         1,
         rawFile.string() + ", line 1: not a hexadecimal 32-bit word (raw microcode is read with --raw)\n",
         ""},
        {{"--raw", out, "7", cut.string()},
         1,
         cut.string() + " holds 5 bytes, not a whole number of 32-bit words\n",
         ""},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> command{GSH_PACK};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const testsupport::ProgramRun result = testsupport::runProgram(command);
        EXPECT_EQ(result.status, c.status) << c.err << c.out;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// A NOP that reads a literal, then a MOV: the literal slot after the NOP is
// data in every section, never an instruction.
TEST_F(ShaderListerProgram, ANopsLiteralIsNoInstructionInAnySection)
{
    const std::vector<uint32_t> words = {2,     0x20080000, 0, 0x200000,   0x800000FD,
                                         0xD10, 0x3F800000, 0, 0x80000000, 0x200C90};
    const fs::path rawFile = dir / "nop_literal.bin";
    writeFile(rawFile, asText(latte::encode::littleEndianBytes(words)));
    const testsupport::ProgramRun result = list({"--raw", "pixel", rawFile.string()});
    EXPECT_EQ(result.status, 0);
    expectGolden("nop_literal.txt",
                 runLine + "  # nop_literal.bin: the words of ANopsLiteralIsNoInstructionInAnySection, little-endian",
                 result.out);
}

// An ALU clause that locks CB3 lines 32-63 into bank 0 and CB0 lines 0-15
// into bank 1 and reads both; SIN; LSHR_INT of a negated integer; a
// predicated write, whose register the program then reads as well as the
// value it held before.
std::vector<uint32_t> lockedConstantsAndModifiers()
{
    using namespace latte::encode;
    using latte::AluCfInst;
    using latte::Op2Inst;
    using latte::Selector;
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::Alu,
                        .addr = 2,
                        .count = 5,
                        .kcacheBank = {3, 0},
                        .kcacheMode = {2, 1},
                        .kcacheAddr = {2, 0}});
    program.at(1, Export{.inst = latte::ExportInst::ExpDone, .rwGpr = 1, .endOfProgram = true});
    program.at(2,
               std::initializer_list<Alu>{
                   Alu{.op = Op2Inst::Add,
                       .dstGpr = 1,
                       .src0 = {.sel = sel(Selector::KcacheBank0) + 1},
                       .src1 = {.sel = sel(Selector::KcacheBank1) + 5, .chan = 1}},
                   Alu{.op = Op2Inst::PredSetgt,
                       .dstChan = 1,
                       .src0 = {.sel = 0},
                       .src1 = {.sel = 0, .chan = 1},
                       .last = true,
                       .writeMask = false,
                       .updatePred = true},
                   Alu{.op = Op2Inst::Sin, .dstGpr = 1, .dstChan = 1, .src0 = {.sel = 0, .chan = 1}},
                   Alu{.op = Op2Inst::LshrInt,
                       .dstGpr = 1,
                       .dstChan = 2,
                       .src0 = {.sel = 0, .chan = 2, .neg = true},
                       .src1 = {.sel = sel(Selector::Int1)}},
                   Alu{.op = Op2Inst::Mov, .dstGpr = 2, .dstChan = 3, .src0 = {.sel = 0}, .last = true, .predSel = 3},
                   Alu{.op = Op2Inst::Mov, .dstGpr = 1, .dstChan = 3, .src0 = {.sel = 2, .chan = 3}, .last = true},
               });
    return program.words;
}

// A loop whose ALU_CONTINUE and ALU_BREAK clauses go on after their setters:
// an ADD in the setter's own group, then a MOV that overwrites the
// continue's source. Every lane that entered a clause runs all of it, so
// those run before the `if` that continues or breaks.
std::vector<uint32_t> exitClausesWithATail()
{
    using namespace latte::encode;
    using latte::AluCfInst;
    using latte::CfInst;
    using latte::Op2Inst;
    using latte::Selector;
    ProgramWords program;
    program.at(0, Cf{.inst = CfInst::LoopStart, .addr = 4});
    program.at(1, AluCf{.inst = AluCfInst::Continue, .addr = 6, .count = 2});
    program.at(2, AluCf{.inst = AluCfInst::Break, .addr = 10, .count = 1});
    program.at(3, Cf{.inst = CfInst::LoopEnd, .addr = 1});
    program.at(4, Export{.inst = latte::ExportInst::ExpDone, .rwGpr = 2, .endOfProgram = true});
    const Alu setter{.op = Op2Inst::PredSetne,
                     .src0 = {.sel = 0},
                     .src1 = {.sel = 1},
                     .writeMask = false,
                     .updateExecuteMask = true,
                     .updatePred = true};
    program.at(6, std::initializer_list<Alu>{
                      setter,
                      Alu{.op = Op2Inst::Add,
                          .dstGpr = 2,
                          .dstChan = 1,
                          .src0 = {.sel = 2, .chan = 1},
                          .src1 = {.sel = sel(Selector::Float1)},
                          .last = true},
                      Alu{.op = Op2Inst::Mov, .dstGpr = 0, .src0 = {.sel = 2, .chan = 1}, .last = true},
                  });
    Alu breaker = setter;
    breaker.op = Op2Inst::PredSetgt;
    breaker.src0 = {.sel = 2, .chan = 1};
    breaker.src1 = {.sel = 1, .chan = 1};
    breaker.last = true;
    program.at(10, std::initializer_list<Alu>{
                       breaker,
                       Alu{.op = Op2Inst::Mov, .dstGpr = 2, .dstChan = 2, .src0 = {.sel = 2, .chan = 1}, .last = true},
                   });
    return program.words;
}

// Programs whose listing once said something other than what the microcode
// computes, listed in every section: a condition whose setter updates the
// predicate that later instructions select on, the vertex data formats at
// and past FMT_1_REVERSED (38), locked constants with the operations above,
// and the instructions after the setter of an ALU_CONTINUE or ALU_BREAK clause.
TEST_F(ShaderListerProgram, MendedProgramsListInEverySection)
{
    struct Case
    {
        std::string name;
        std::string kind;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"update_pred_condition",
         "pixel",
         {4, 0x2000000, 4, 0x38040000, 1, 0x2800000, 0, 0x200000, 0x80002000, 0x108C, 0xE0000003, 0x400C90}},
        {"vertex_formats",
         "vertex",
         {2, 0x1000800, 0, 0x200000, 0, 0x98D1000, 0, 0, 0, 0xBCD1000, 0, 0, 0, 0xC0D1000, 0, 0}},
        {"locked_constants", "pixel", lockedConstantsAndModifiers()},
        {"exit_clause_tail", "pixel", exitClausesWithATail()},
    };
    for (const Case& c : cases)
    {
        const fs::path rawFile = dir / (c.name + ".bin");
        writeFile(rawFile, asText(latte::encode::littleEndianBytes(c.words)));
        runLine.clear();
        const testsupport::ProgramRun result =
            list({"--raw", c.kind, "--sections", "disassembly,blocks,hlsl,shader", rawFile.string()});
        EXPECT_EQ(result.status, 0) << c.name;
        expectGolden(c.name + ".txt",
                     runLine + "  # " + c.name + ".bin: the words of MendedProgramsListInEverySection, little-endian",
                     result.out);
    }
}

TEST_F(ShaderListerProgram, ContainerFromStandardInput)
{
    const testsupport::ProgramRun result =
        testsupport::runProgram({SHADER_LISTER, "-"}, {.input = readFile(SAMPLE_GSH), .mergeErrors = true});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, testsupport::goldenOutput("sample.txt"));
}

// The chosen sections with their banners, in their usual order whatever the
// order of the list.
TEST_F(ShaderListerProgram, SectionsChooseWhatIsPrinted)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string golden;
    };
    const Case cases[] = {
        {{"--sections", "hlsl", SAMPLE_GSH}, "sample_hlsl.txt"},
        {{SAMPLE_GSH, "--sections=blocks,disassembly"}, "sample_disassembly_blocks.txt"},
        {{"--sections", "disassembly,disassembly", SAMPLE_GSH}, "sample_disassembly.txt"},
        {{"--words", "--sections", "disassembly", SAMPLE_GSH}, "sample_words.txt"},
        {{"--shader", "2", SAMPLE_GSH}, "sample_second_shader.txt"},
    };
    for (const Case& c : cases)
    {
        runLine.clear();
        const testsupport::ProgramRun result = list(c.arguments);
        EXPECT_EQ(result.status, 0) << c.golden;
        expectGolden(c.golden, runLine, result.out);
    }
    const testsupport::ProgramRun all = run({"--sections", "hlsl,disassembly,blocks", SAMPLE_GSH});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, testsupport::goldenOutput("sample.txt"));
}

// The `shader` section of every compiled fixture, whole, and compiled and
// validated by a real compiler.
TEST_F(ShaderListerProgram, ShaderSectionsOfTheFixturesCompile)
{
    struct Case
    {
        std::string kind;
        std::string words;
    };
    const Case cases[] = {
        {"pixel", "ps_loop"},  {"pixel", "ps_nested"},     {"pixel", "ps_texture"},     {"vertex", "vs_fetch"},
        {"vertex", "vs_math"}, {"vertex", "vs_transform"}, {"vertex", "vs_fetch_loop"},
    };
    const std::string fixtures = FIXTURES_DIR;
    const std::string banner = dashes + "                    Shader                    \n" + dashes;
    for (const Case& c : cases)
    {
        std::vector<uint32_t> words;
        std::string error;
        ASSERT_TRUE(shader_lister::readWordFile(fixtures + "/" + c.words + ".words", words, error)) << error;
        const fs::path rawFile = dir / (c.words + ".bin");
        writeFile(rawFile, asText(latte::encode::littleEndianBytes(words)));
        runLine.clear();
        const testsupport::ProgramRun result = list({"--raw", c.kind, "--sections", "shader", rawFile.string()});
        EXPECT_EQ(result.status, 0) << c.words;
        expectGolden("shader_" + c.words + ".txt",
                     runLine + "  # " + c.words + ".bin: shader-lister/fixtures/" + c.words + ".words, little-endian",
                     result.out);
        ASSERT_TRUE(result.out.starts_with(banner)) << c.words;
        const std::string hlsl = result.out.substr(banner.size());
        const std::string missing = latte::shadir::test::missingShaderTools();
        if (!missing.empty())
        {
            ASSERT_FALSE(latte::shadir::test::shaderToolsRequired) << missing;
            continue;
        }
        const std::string errors = latte::shadir::test::compileErrors(
            dir, c.words, hlsl,
            c.kind == "vertex" ? latte::shadir::ShaderStage::Vertex : latte::shadir::ShaderStage::Pixel);
        EXPECT_TRUE(errors.empty()) << c.words << ": " << errors;
    }
}

TEST_F(ShaderListerProgram, HelpAndBadCommandLines)
{
    const testsupport::ProgramRun help = list({"--help"});
    EXPECT_EQ(help.status, 0);
    expectGolden("help.txt", runLine, help.out);
    EXPECT_EQ(run({SAMPLE_GSH, "--help"}).out, help.out);
    EXPECT_EQ(run({"-h"}).out, help.out);
    const testsupport::ProgramRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "shader-lister " PROBE_VERSION "\n");

    struct Case
    {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{"--verbose", SAMPLE_GSH}, "Unknown option --verbose (shader-lister --help lists the options)\n"},
        {{SAMPLE_GSH, "-v"}, "Unknown option -v (shader-lister --help lists the options)\n"},
        {{"--help=yes"}, "Unknown option --help=yes (shader-lister --help lists the options)\n"},
        {{SAMPLE_GSH, "--raw"}, "Option --raw needs a value (shader-lister --help lists the options)\n"},
        {{"--raw", "geometry", SAMPLE_GSH}, "Unknown program kind for --raw: \"geometry\" (vertex or pixel)\n"},
        {{"--sections", "hlsl,asm", SAMPLE_GSH},
         "Unknown section in --sections: \"asm\" (disassembly, blocks, hlsl or shader)\n"},
        {{"--raw=geometry", SAMPLE_GSH}, "Unknown program kind for --raw: \"geometry\" (vertex or pixel)\n"},
        {{"-h=1"}, "Unknown option -h=1 (shader-lister --help lists the options)\n"},
        {{"--sections=", SAMPLE_GSH}, "Unknown section in --sections: \"\" (disassembly, blocks, hlsl or shader)\n"},
        {{"--sections", "hlsl"},
         "Usage: shader-lister [--raw vertex|pixel] [--sections LIST] [--shader N] [--words] FILE\n"},
        {{"--", "--help"}, "Cannot open --help: No such file or directory\n"},
        {{"--version=1"}, "Unknown option --version=1 (shader-lister --help lists the options)\n"},
        {{"--words=yes", SAMPLE_GSH}, "Unknown option --words=yes (shader-lister --help lists the options)\n"},
        {{"--shader", "0", SAMPLE_GSH}, "Bad shader number for --shader: \"0\" (1 is the first shader block)\n"},
        {{"--shader=2x", SAMPLE_GSH}, "Bad shader number for --shader: \"2x\" (1 is the first shader block)\n"},
        {{"--shader", "4294967296", SAMPLE_GSH},
         "Bad shader number for --shader: \"4294967296\" (1 is the first shader block)\n"},
        {{"--shader", "3", SAMPLE_GSH}, "No shader 3: the file holds 2 shader blocks\n"},
        {{SAMPLE_GSH, "second.gsh"}, "Unexpected second file second.gsh (shader-lister lists one FILE)\n"},
        {{"--sections", "hlsl", "-", "--", "-"}, "Unexpected second file - (shader-lister lists one FILE)\n"},
    };
    for (const Case& c : cases)
    {
        const testsupport::ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.status, 255) << c.output;
        EXPECT_EQ(result.out, c.output);
    }
}

} // namespace
