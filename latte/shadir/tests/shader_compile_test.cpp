// The `shader` section must compile, whatever the program: shaders that the
// compiler for this GPU family makes from generated LLVM IR (loops, branches,
// breaks, predication, fetches and the opcodes the translators know), and
// random programs encoded as the fuzzer's mutator encodes them. Each test
// stops at the first program that does not compile and names it.
#include "latte/shadir/builder.h"
#include "latte/shadir/hlsl_generator.h"

#include "latte/encode.h"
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

std::string shaderText(const std::vector<uint8_t>& bytes, ShaderStage stage)
{
    Shader shader;
    buildShader(bytes.data(), bytes.size(), shader);
    return generateHlslShader(shader, stage);
}

std::string wordsText(const std::vector<uint8_t>& bytes)
{
    std::string text;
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

// A program of four float values that flow through nested regions: straight
// arithmetic of every kind the translators write, if/else, counted loops with
// and without a break, texture samples, and at the end one or two exports.
class IrProgram
{
public:
    IrProgram(uint32_t seed, bool vertex) : random_(seed), vertex_(vertex) {}

    std::string text()
    {
        out_ = fmt::format("define {} void @main(<4 x float> inreg %reg0, <4 x float> inreg %reg1) {{\nentry:\n",
                           vertex_ ? "amdgpu_vs" : "amdgpu_ps");
        current_ = "entry";
        for (int k = 0; k < 4; ++k)
        {
            acc_[size_t(k)] = emit(fmt::format("extractelement <4 x float> %reg{}, i32 {}", k / 2, k));
        }
        limit_ = emit(fmt::format("fptosi float {} to i32", emit("extractelement <4 x float> %reg1, i32 3")));
        const int regions = 2 + int(pick(4));
        for (int r = 0; r < regions; ++r)
        {
            region(0);
        }
        std::string vector = "undef";
        for (int k = 0; k < 4; ++k)
        {
            vector = emit(fmt::format("insertelement <4 x float> {}, float {}, i32 {}", vector, acc_[size_t(k)], k));
        }
        if (vertex_)
        {
            out_ += fmt::format("  call void @llvm.r600.store.swizzle(<4 x float> {}, i32 60, i32 1)\n", vector);
            out_ += "  call void @llvm.r600.store.swizzle(<4 x float> %reg1, i32 0, i32 2)\n";
        }
        else
        {
            out_ += fmt::format("  call void @llvm.r600.store.swizzle(<4 x float> {}, i32 0, i32 0)\n", vector);
        }
        out_ += "  ret void\n}\n"
                "declare <4 x float> @llvm.r600.tex(<4 x float>, i32, i32, i32, i32, i32, i32, i32, i32, i32) "
                "readnone\n"
                "declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)\n"
                "declare float @llvm.r600.dot4(<4 x float>, <4 x float>)\n"
                "declare float @llvm.sqrt.f32(float)\ndeclare float @llvm.sin.f32(float)\n"
                "declare float @llvm.cos.f32(float)\ndeclare float @llvm.exp2.f32(float)\n"
                "declare float @llvm.log2.f32(float)\ndeclare float @llvm.floor.f32(float)\n"
                "declare float @llvm.ceil.f32(float)\ndeclare float @llvm.trunc.f32(float)\n"
                "declare float @llvm.fabs.f32(float)\ndeclare float @llvm.minnum.f32(float, float)\n"
                "declare float @llvm.maxnum.f32(float, float)\n";
        return out_;
    }

private:
    uint32_t pick(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }

    std::string emit(const std::string& expression)
    {
        std::string name = fmt::format("%v{}", next_++);
        out_ += fmt::format("  {} = {}\n", name, expression);
        return name;
    }

    std::string newLabel() { return fmt::format("b{}", next_++); }

    void startBlock(const std::string& label)
    {
        out_ += label + ":\n";
        current_ = label;
    }

    std::string anyFloat()
    {
        static const char* constants[] = {"0.5", "2.0", "-3.0", "4.0", "0.25", "1.0e+01"};
        return pick(4) == 0 ? constants[pick(6)] : acc_[pick(4)];
    }

    std::string anyInt()
    {
        switch (pick(3))
        {
        case 0:
            return emit(fmt::format("bitcast float {} to i32", acc_[pick(4)]));
        case 1:
            return emit(fmt::format("fptosi float {} to i32", acc_[pick(4)]));
        default:
            return std::to_string(int(pick(100)) - 20);
        }
    }

    // One value of acc_ replaced by an expression over the others.
    void straight()
    {
        static const char* floatOps[] = {"fadd", "fsub", "fmul", "fdiv"};
        static const char* unary[] = {"sqrt", "sin", "cos", "exp2", "log2", "floor", "ceil", "trunc", "fabs"};
        static const char* intOps[] = {"add", "sub", "and", "or", "xor", "mul"};
        static const char* shifts[] = {"shl", "lshr", "ashr"};
        static const char* fcmps[] = {"oeq", "ogt", "oge", "one", "olt"};
        static const char* icmps[] = {"eq", "ne", "sgt", "sge", "ugt", "uge", "slt"};
        const size_t k = pick(4);
        std::string value;
        switch (pick(10))
        {
        case 0:
        case 1:
            value = emit(fmt::format("{} float {}, {}", floatOps[pick(4)], anyFloat(), anyFloat()));
            break;
        case 2:
            value = emit(fmt::format("call float @llvm.{}.f32(float {})", unary[pick(9)], anyFloat()));
            break;
        case 3:
            value = emit(fmt::format("call float @llvm.{}.f32(float {}, float {})", pick(2) ? "minnum" : "maxnum",
                                     anyFloat(), anyFloat()));
            break;
        case 4:
        {
            const std::string x = anyInt();
            const std::string y = anyInt();
            const std::string z = emit(fmt::format("{} i32 {}, {}", intOps[pick(6)], x, y));
            value = emit(fmt::format("{} i32 {} to float", pick(2) ? "sitofp" : "bitcast", z));
            break;
        }
        case 5:
        {
            const std::string x = anyInt();
            const std::string amount = emit(fmt::format("and i32 {}, 31", anyInt()));
            const std::string z = emit(fmt::format("{} i32 {}, {}", shifts[pick(3)], x, amount));
            value = emit(fmt::format("uitofp i32 {} to float", z));
            break;
        }
        case 6:
        {
            const std::string c = emit(fmt::format("fcmp {} float {}, {}", fcmps[pick(5)], anyFloat(), anyFloat()));
            value = emit(fmt::format("select i1 {}, float {}, float {}", c, anyFloat(), anyFloat()));
            break;
        }
        case 7:
        {
            const std::string c = emit(fmt::format("icmp {} i32 {}, {}", icmps[pick(7)], anyInt(), anyInt()));
            value = emit(fmt::format("select i1 {}, float {}, float {}", c, anyFloat(), anyFloat()));
            break;
        }
        case 8:
        {
            const std::string u = emit(fmt::format("fptoui float {} to i32", anyFloat()));
            value = emit(fmt::format("uitofp i32 {} to float", u));
            break;
        }
        default:
        {
            std::string v = "undef";
            for (int i = 0; i < 4; ++i)
            {
                v = emit(fmt::format("insertelement <4 x float> {}, float {}, i32 {}", v, anyFloat(), i));
            }
            value = emit(fmt::format("call float @llvm.r600.dot4(<4 x float> {}, <4 x float> %reg1)", v));
            break;
        }
        }
        acc_[k] = value;
    }

    void sample()
    {
        std::string v = "undef";
        for (int i = 0; i < 4; ++i)
        {
            v = emit(fmt::format("insertelement <4 x float> {}, float {}, i32 {}", v, acc_[size_t(i)], i));
        }
        const std::string t =
            emit(fmt::format("call <4 x float> @llvm.r600.tex(<4 x float> {}, i32 0, i32 0, i32 0, i32 {}, i32 {}, "
                             "i32 1, i32 1, i32 1, i32 1)",
                             v, pick(4), pick(3)));
        for (int i = 0; i < 4; ++i)
        {
            if (pick(2) == 0)
            {
                acc_[size_t(i)] = emit(fmt::format("extractelement <4 x float> {}, i32 {}", t, i));
            }
        }
    }

    void body(int depth)
    {
        const int steps = 1 + int(pick(3));
        for (int s = 0; s < steps; ++s)
        {
            if (depth < 2 && pick(3) == 0)
            {
                region(depth + 1);
            }
            else
            {
                straight();
            }
        }
    }

    void phis(const std::array<std::string, 4>& a, const std::string& fromA, const std::array<std::string, 4>& b,
              const std::string& fromB)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            acc_[k] = emit(fmt::format("phi float [{}, %{}], [{}, %{}]", a[k], fromA, b[k], fromB));
        }
    }

    void conditional(int depth)
    {
        const std::string c = emit(fmt::format("fcmp ogt float {}, {}", acc_[pick(4)], anyFloat()));
        const std::string then = newLabel();
        const std::string otherwise = newLabel();
        const std::string merge = newLabel();
        out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", c, then, otherwise);
        const std::array<std::string, 4> before = acc_;
        startBlock(then);
        body(depth);
        const std::array<std::string, 4> thenValues = acc_;
        const std::string thenEnd = current_;
        out_ += fmt::format("  br label %{}\n", merge);
        acc_ = before;
        startBlock(otherwise);
        if (pick(2) == 0)
        {
            body(depth);
        }
        const std::array<std::string, 4> elseValues = acc_;
        const std::string elseEnd = current_;
        out_ += fmt::format("  br label %{}\n", merge);
        startBlock(merge);
        phis(thenValues, thenEnd, elseValues, elseEnd);
    }

    void loop(int depth)
    {
        const std::string before = current_;
        const std::array<std::string, 4> entryValues = acc_;
        const std::string head = newLabel();
        const std::string exit = newLabel();
        out_ += fmt::format("  br label %{}\n", head);
        startBlock(head);
        // The header's phis name the values of the latch, which only the body
        // makes: they are written once it is.
        const size_t phiAt = out_.size();
        const std::string counter = fmt::format("%v{}", next_++);
        std::array<std::string, 4> headValues;
        for (auto& value : headValues)
        {
            value = fmt::format("%v{}", next_++);
        }
        acc_ = headValues;
        body(depth);
        const bool breaks = pick(2) == 0;
        std::string breakFrom;
        std::array<std::string, 4> breakValues;
        if (breaks)
        {
            const std::string c = emit(fmt::format("fcmp olt float {}, {}", acc_[pick(4)], anyFloat()));
            const std::string cont = newLabel();
            breakFrom = current_;
            breakValues = acc_;
            out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", c, exit, cont);
            startBlock(cont);
            straight();
        }
        const std::string next = emit(fmt::format("add i32 {}, 1", counter));
        const std::string done = emit(fmt::format("icmp sge i32 {}, {}", next, limit_));
        const std::string latch = current_;
        const std::array<std::string, 4> latchValues = acc_;
        out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", done, exit, head);
        std::string header = fmt::format("  {} = phi i32 [0, %{}], [{}, %{}]\n", counter, before, next, latch);
        for (size_t k = 0; k < 4; ++k)
        {
            header += fmt::format("  {} = phi float [{}, %{}], [{}, %{}]\n", headValues[k], entryValues[k], before,
                                  latchValues[k], latch);
        }
        out_.insert(phiAt, header);
        startBlock(exit);
        if (breaks)
        {
            phis(breakValues, breakFrom, latchValues, latch);
        }
        else
        {
            acc_ = latchValues;
        }
    }

    void region(int depth)
    {
        switch (pick(5))
        {
        case 0:
            conditional(depth);
            break;
        case 1:
            loop(depth);
            break;
        case 2:
            sample();
            break;
        default:
            body(depth + 1);
            break;
        }
    }

    std::mt19937 random_;
    bool vertex_;
    std::string out_;
    std::string current_;
    std::string limit_;
    std::array<std::string, 4> acc_;
    int next_ = 0;
};

// The .text section of the object that llc makes of `ir`; empty with the
// tools' messages in `error` when it fails.
std::vector<uint8_t> compileIr(const std::filesystem::path& dir, const std::string& name, const std::string& ir,
                               std::string& error)
{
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
constexpr int compiledPerShard = 30;

class CompiledShaders : public testing::TestWithParam<int>
{
};

TEST_P(CompiledShaders, Compile)
{
    SKIP_WITHOUT_SHADER_TOOLS();
    if (std::string(LLC).empty() || std::string(LLVM_OBJCOPY).empty())
    {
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
        const bool vertex = seed % 3 == 0;
        const std::string ir = IrProgram(seed, vertex).text();
        std::string error;
        const std::vector<uint8_t> words = compileIr(scratch.path, "program", ir, error);
        ASSERT_TRUE(error.empty()) << "seed " << seed << ": " << error << "\n" << ir;
        const ShaderStage stage = vertex ? ShaderStage::Vertex : ShaderStage::Pixel;
        const std::string hlsl = shaderText(words, stage);
        const std::string errors = compileErrors(scratch.path, "program", hlsl, stage);
        ASSERT_TRUE(errors.empty()) << "seed " << seed << ", words " << wordsText(words) << "\n"
                                    << errors << "\n"
                                    << hlsl;
    }
    reportTime("llc corpus", compiledPerShard, std::chrono::steady_clock::now() - start);
}

INSTANTIATE_TEST_SUITE_P(Shards, CompiledShaders, testing::Range(0, compilerShards));

// ---- Random programs, encoded instruction by instruction.

uint32_t below(std::mt19937& random, uint32_t bound)
{
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random);
}

template <typename Table>
uint32_t anyKey(std::mt19937& random, const Table& table)
{
    return std::next(table.begin(), below(random, uint32_t(table.size())))->first;
}

// Mostly registers and the constants that translate, now and then anything.
uint32_t anySelector(std::mt19937& random)
{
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

Src anySource(std::mt19937& random)
{
    return {anySelector(random), below(random, 4), below(random, 4) == 0, below(random, 4) == 0, below(random, 8) == 0};
}

Alu anyAlu(std::mt19937& random)
{
    const bool op3 = below(random, 3) == 0;
    return Alu{.op = op3 ? anyKey(random, op3Opcodes) : anyKey(random, op2Opcodes),
               .op3 = op3,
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
    const auto selects = [&random] {
        return std::array<uint32_t, 4>{below(random, 8), below(random, 8), below(random, 8), below(random, 8)};
    };
    return Fetch{.inst = anyKey(random, texNames),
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
    const uint32_t cfSlots = 2 + below(random, 15);
    ProgramWords program;
    uint64_t clauses = cfSlots;
    for (uint32_t slot = 0; slot < cfSlots; ++slot)
    {
        const bool last = slot + 1 == cfSlots;
        switch (last ? 2 : below(random, 6))
        {
        case 0:
        {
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
                program.fetch(clauses + uint64_t{2} * i, anyFetch(random));
            }
            clauses += uint64_t{2} * (count + 1);
            break;
        }
        case 2:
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
constexpr int randomPerShard = 250;

class RandomShaders : public testing::TestWithParam<int>
{
};

TEST_P(RandomShaders, Compile)
{
    SKIP_WITHOUT_SHADER_TOOLS();
    hostsupport::ScratchDir scratch("random-shaders");
    const int step = std::getenv("PROBE_WHOLE_CORPUS") != nullptr ? 1 : 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < randomPerShard; i += step)
    {
        const uint32_t seed = uint32_t(GetParam() * randomPerShard + i);
        std::mt19937 random(seed);
        const std::vector<uint8_t> bytes = randomProgram(random);
        const ShaderStage stage = seed % 2 == 0 ? ShaderStage::Vertex : ShaderStage::Pixel;
        const std::string hlsl = shaderText(bytes, stage);
        const std::string errors = compileErrors(scratch.path, "program", hlsl, stage);
        ASSERT_TRUE(errors.empty()) << "seed " << seed << ", words " << wordsText(bytes) << "\n"
                                    << errors << "\n"
                                    << hlsl;
    }
    reportTime("random programs", randomPerShard / step, std::chrono::steady_clock::now() - start);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomShaders, testing::Range(0, randomShards));

} // namespace
} // namespace latte::shadir::test
