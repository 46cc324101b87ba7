// The `shader` section must compile, whatever the program: shaders that the
// compiler for this GPU family makes from generated LLVM IR (loops, branches,
// breaks, predication, fetches and the opcodes the translators know), and
// random programs encoded as the fuzzer's mutator encodes them. Each test
// stops at the first program that does not compile and names it.
#include "latte/shadir/builder.h"
#include "latte/shadir/hlsl_generator.h"

#include "latte/encode.h"
#include "latte/shadir/tests/ir_program.h"
#include "latte/shadir/tests/shader_compiler.h"

#include "host-support/scratch_dir.h"
#include "test-support/files.h"
#include "test-support/run_program.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace latte::shadir::test
{
namespace
{
using namespace latte::encode;

// Feeds shader programs through the decoder and the HLSL generator and has the result compiled and
// validated by external tools. One test gets its microcode from generated LLVM IR by way of llc
// and llvm-objcopy, the other encodes random instructions directly. From there both take the same
// path: shaderText makes the HLSL, compileErrors returns an empty string on success, and
// reportTime prints the average. The shard number and loop index give the seed of a program, and a
// failure prints that seed with the words and the HLSL, which is enough to repeat it.
std::string shaderText(const std::vector<uint8_t>& bytes, ShaderStage stage)
{
    Shader shader;
    buildShader(bytes.data(), bytes.size(), shader);
    return generateHlslShader(shader, stage);
}

// Bytes after the last whole word are left out: ten bytes give two words. The words are read in
// the host's byte order.
std::string wordsText(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Adding to i instead of subtracting from the size matters for inputs under four bytes, where
    // size() - 4 would wrap to a huge unsigned value.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    {
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + i, 4);
        text += fmt::format("{}0x{:08x}", i == 0 ? "" : " ", word);
    }
    return text;
}

// Prints the time each program took, compiler and validator included.
void reportTime(const char* what, int programs, std::chrono::steady_clock::duration spent)
{
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    std::printf("%s: %d programs compiled, %.1f ms each\n", what, programs, ms / programs);
}

// ---- LLVM IR that the compiler for this GPU family turns into microcode.

// The .text section of the object that llc makes of `ir`; empty with the
// tools' messages in `error` when it fails.
std::vector<uint8_t> compileIr(const std::filesystem::path& dir, const std::string& name, const std::string& ir,
                               std::string& error)
{
    // The three paths depend on the name alone, so a second call with the same directory and name
    // writes over the files of the first.
    const std::filesystem::path source = dir / (name + ".ll");
    const std::filesystem::path object = dir / (name + ".o");
    const std::filesystem::path text = dir / (name + ".bin");
    testsupport::writeFile(source, ir);
    const testsupport::ProgramRun compiled = testsupport::runProgram(
        {LLC, "-march=r600", "-mcpu=rv770", "-filetype=obj", source.string(), "-o", object.string()},
        {.mergeErrors = true});
    if (compiled.status != 0)
    {
        error = "llc: " + compiled.out;
        return {};
    }
    // llc writes an object file with headers and other sections around the code. This step leaves
    // the bare bytes of .text, which is the form buildShader is given.
    const testsupport::ProgramRun extracted = testsupport::runProgram(
        {LLVM_OBJCOPY, "-O", "binary", "--only-section=.text", object.string(), text.string()}, {.mergeErrors = true});
    if (extracted.status != 0)
    {
        error = "llvm-objcopy: " + extracted.out;
        return {};
    }
    const std::string bytes = testsupport::readFile(text);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Shards that CTest runs side by side; each compiles its own seeds.
constexpr int compilerShards = 4;
// With four shards the seeds run from 0 to 119; shard 2 compiles 60 to 89. Changing this number
// moves the seeds of the shards after the first.
constexpr int compiledPerShard = 30;

// The parameter is the shard number. The fixture holds no state, so shards can run in separate
// processes.
class CompiledShaders : public testing::TestWithParam<int>
{
};

TEST_P(CompiledShaders, Compile)
{
    // The macro has to expand in the test body itself, because FAIL and GTEST_SKIP return from the
    // function they stand in. It covers the HLSL tools; llc and llvm-objcopy are checked
    // separately below.
    SKIP_WITHOUT_SHADER_TOOLS();
    if (std::string(LLC).empty() || std::string(LLVM_OBJCOPY).empty())
    {
        // A host that must have the tools fails here, so that a broken installation does not pass
        // as a skipped test.
        if (shaderToolsRequired)
        {
            FAIL() << "llc-14 and llvm-objcopy-14 (Debian's llvm-14) are not installed";
        }
        GTEST_SKIP() << "llc-14 is not installed; no programs to compile";
    }
    hostsupport::ScratchDir scratch("compiled-shaders");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < compiledPerShard; ++i)
    {
        const uint32_t seed = uint32_t(GetParam() * compiledPerShard + i);
        // A third of the seeds make vertex shaders: 10 of the 30 programs in a shard. The same
        // flag picks the stage for the HLSL below, so IR and stage agree.
        const bool vertex = seed % 3 == 0;
        const std::string ir = IrProgram(seed, vertex).text();
        std::string error;
        const std::vector<uint8_t> words = compileIr(scratch.path, "program", ir, error);
        // compileIr signals failure through the error text, so this is checked before the words
        // are used. The assertion ends the test, and the IR in the message shows what llc was
        // given.
        ASSERT_TRUE(error.empty()) << "seed " << seed << ": " << error << "\n" << ir;
        const ShaderStage stage = vertex ? ShaderStage::Vertex : ShaderStage::Pixel;
        const std::string hlsl = shaderText(words, stage);
        const std::string errors = compileErrors(scratch.path, "program", hlsl, stage);
        ASSERT_TRUE(errors.empty()) << "seed " << seed << ", words " << wordsText(words) << "\n"
                                    << errors << "\n"
                                    << hlsl;
    }
    // Reached when the whole shard compiled, since a failed assertion returns earlier; dividing by
    // the full count is therefore right.
    reportTime("llc corpus", compiledPerShard, std::chrono::steady_clock::now() - start);
}

// Range leaves out its upper end, so the shards are 0 to 3.
INSTANTIATE_TEST_SUITE_P(Shards, CompiledShaders, testing::Range(0, compilerShards));

// ---- Random programs, encoded instruction by instruction.

uint32_t below(std::mt19937& random, uint32_t bound)
{
    // The distribution includes both ends, hence the minus one. The bound must be at least 1,
    // because 0 would wrap to the largest unsigned value. The standard does not fix how a
    // distribution uses the engine, so a seed names the same program just as long as the standard
    // library stays the same.
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random);
}

// Works on any table of pairs with a size and forward iterators. The table must not be empty, as
// below needs a bound of at least 1.
template <typename Table>
uint32_t anyKey(std::mt19937& random, const Table& table)
{
    return std::next(table.begin(), below(random, uint32_t(table.size())))->first;
}

// Mostly registers and the constants that translate, now and then anything.
uint32_t anySelector(std::mt19937& random)
{
    // The four cases are equally likely. The last one draws from the whole range 0 to 511 and so
    // can also land on the values the other cases favour.
    switch (below(random, 4))
    {
    case 0:
        return below(random, 8);
    case 1:
        return sel(Selector::Float0) + below(random, 8);
    case 2:
        return sel(Selector::KcacheBank0) + below(random, 64);
    default:
        return below(random, 512);
    }
}

// A braced list is evaluated from left to right, so the draws happen in a fixed order and a seed
// gives the same source each time. Passing the draws as function arguments would lose that, since
// their order is unspecified. The three flags are set once in 4, 4 and 8 draws.
Src anySource(std::mt19937& random)
{
    return {anySelector(random), below(random, 4), below(random, 4) == 0, below(random, 4) == 0, below(random, 8) == 0};
}

// The opcode comes from the tables of known opcodes, one in three from the op3 table, while the
// other fields are drawn freely within their bounds. The third source is drawn for op2
// instructions too.
Alu anyAlu(std::mt19937& random)
{
    const bool op3 = below(random, 3) == 0;
    // Both arms are wrapped in AluOp because the conditional operator needs a common type, and
    // Op3Inst and Op2Inst are different enums.
    return Alu{.op = op3 ? encode::AluOp(Op3Inst(anyKey(random, op3Opcodes)))
                         : encode::AluOp(Op2Inst(anyKey(random, op2Opcodes))),
               .dstGpr = below(random, 8),
               .dstChan = below(random, 4),
               .src0 = anySource(random),
               .src1 = anySource(random),
               .src2 = anySource(random),
               .last = below(random, 2) == 0,
               .writeMask = below(random, 4) != 0,
               .dstRel = below(random, 16) == 0,
               .indexMode = below(random, 8),
               .predSel = below(random, 4),
               .omod = below(random, 4),
               .bankSwizzle = below(random, 6),
               .clamp = below(random, 4) == 0,
               .updateExecuteMask = below(random, 8) == 0,
               .updatePred = below(random, 8) == 0};
}

Fetch anyFetch(std::mt19937& random)
{
    // Captures the engine by reference, so the two calls below advance the one sequence and the
    // destination and source selectors are drawn independently.
    const auto selects = [&random] {
        return std::array<uint32_t, 4>{below(random, 8), below(random, 8), below(random, 8), below(random, 8)};
    };
    return Fetch{.inst = TexInst(anyKey(random, texNames)),
                 .dstGpr = below(random, 8),
                 .dstSel = selects(),
                 .srcGpr = below(random, 8),
                 .srcSel = selects(),
                 .resourceId = below(random, 16),
                 .samplerId = below(random, 16),
                 .offset = {below(random, 32), below(random, 32), below(random, 32)},
                 .lodBias = below(random, 128),
                 .coordType = {below(random, 2), below(random, 2), below(random, 2), below(random, 2)},
                 .dstRel = below(random, 16) == 0,
                 .srcRel = below(random, 16) == 0,
                 .bcFracMode = below(random, 8) == 0,
                 .fetchWholeQuad = below(random, 8) == 0};
}

// Up to 16 CF slots whose flow instructions point into the program, each ALU
// and fetch clause with instructions of its own after them.
std::vector<uint8_t> randomProgram(std::mt19937& random)
{
    // Gives 2 to 16 slots.
    const uint32_t cfSlots = 2 + below(random, 15);
    ProgramWords program;
    // The next free slot for clause instructions. It starts right after the CF slots and grows by
    // the size of each clause, so clauses overlap neither the CF instructions nor one another.
    uint64_t clauses = cfSlots;
    for (uint32_t slot = 0; slot < cfSlots; ++slot)
    {
        const bool last = slot + 1 == cfSlots;
        // The last slot is forced to be an export, which carries the end-of-program bit. For the
        // other slots six outcomes are possible, and three of them (3, 4 and 5) reach the flow
        // instructions in the default case.
        switch (last ? 2 : below(random, 6))
        {
        case 0:
        {
            // The count field holds one less than the number of instructions, which is why the
            // loop below includes its upper end. With 5 CF slots and a count of 2, the first
            // clause fills slots 5, 6 and 7 and the next one starts at 8.
            const uint32_t count = below(random, 8);
            program.at(slot,
                       AluCf{.inst = AluCfInst(anyKey(random, aluCfNames)), .addr = uint32_t(clauses), .count = count});
            for (uint32_t i = 0; i <= count; ++i)
            {
                program.at(clauses + i, anyAlu(random));
            }
            clauses += count + 1;
            break;
        }
        case 1:
        {
            const uint32_t count = below(random, 4);
            program.at(slot, Cf{.inst = CfInst::Tex, .addr = uint32_t(clauses), .count = count});
            for (uint32_t i = 0; i <= count; ++i)
            {
                // A fetch takes two slots, so instruction i lies at twice i from the start and a
                // clause with count 1 moves the free slot on by 4.
                program.fetch(clauses + uint64_t{2} * i, anyFetch(random));
            }
            clauses += uint64_t{2} * (count + 1);
            break;
        }
        case 2:
            // The last export is an ExpDone without a draw, because the condition stops at its
            // first operand; the other exports are split evenly between the two instructions.
            program.at(slot, Export{.inst = last || below(random, 2) ? ExportInst::ExpDone : ExportInst::Exp,
                                    .type = ExportType(below(random, 4)),
                                    .arrayBase = below(random, 70),
                                    .rwGpr = below(random, 8),
                                    .sel = {below(random, 8), below(random, 8), below(random, 8), below(random, 8)},
                                    .endOfProgram = last});
            break;
        default:
        {
            static const CfInst flow[] = {CfInst::LoopStart,    CfInst::LoopEnd,   CfInst::LoopStartDx10,
                                          CfInst::LoopContinue, CfInst::LoopBreak, CfInst::Jump,
                                          CfInst::Else,         CfInst::Pop,       CfInst::Push};
            // The 9 must match the length of the list above. The target can be any CF slot, the
            // instruction's own included, or the first slot after them, so loops and jumps often
            // do not pair up.
            program.at(
                slot,
                Cf{.inst = flow[below(random, 9)], .addr = below(random, cfSlots + 1), .popCount = below(random, 3)});
            break;
        }
        }
    }
    return program.bytes();
}

// The corpus is 2,000 programs in shards, as many as the build registers
// whole-corpus tests for. A plain run compiles every tenth program of each
// shard; with PROBE_WHOLE_CORPUS set (the tests labelled `corpus`, which CI
// runs after the suites) every one.
constexpr int randomShards = RANDOM_SHADER_SHARDS;
// Shard 3 holds seeds 750 to 999. This times the number of shards should stay at the corpus size
// named above.
constexpr int randomPerShard = 250;

class RandomShaders : public testing::TestWithParam<int>
{
};

TEST_P(RandomShaders, Compile)
{
    SKIP_WITHOUT_SHADER_TOOLS();
    hostsupport::ScratchDir scratch("random-shaders");
    // The variable counts as set whatever its value, even when it is empty.
    const int step = std::getenv("PROBE_WHOLE_CORPUS") != nullptr ? 1 : 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < randomPerShard; i += step)
    {
        const uint32_t seed = uint32_t(GetParam() * randomPerShard + i);
        // Each program gets a fresh engine. Its content depends on the seed alone and not on how
        // many programs ran before it, so a short run compiles the same programs as the whole
        // corpus does at those seeds.
        std::mt19937 random(seed);
        const std::vector<uint8_t> bytes = randomProgram(random);
        const ShaderStage stage = seed % 2 == 0 ? ShaderStage::Vertex : ShaderStage::Pixel;
        const std::string hlsl = shaderText(bytes, stage);
        const std::string errors = compileErrors(scratch.path, "program", hlsl, stage);
        ASSERT_TRUE(errors.empty()) << "seed " << seed << ", words " << wordsText(bytes) << "\n"
                                    << errors << "\n"
                                    << hlsl;
    }
    // The division is exact for both steps: 25 programs in a plain run and 250 in a full one.
    reportTime("random programs", randomPerShard / step, std::chrono::steady_clock::now() - start);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomShaders, testing::Range(0, randomShards));

} // namespace
} // namespace latte::shadir::test
