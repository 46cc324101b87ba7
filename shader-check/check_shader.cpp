// shader-check-run: for each LLVM IR shader of the corpus, compiles it with
// llc-14, lists its `shader` section with shader-lister, runs that section on
// the Vulkan software driver and the IR on the host over the same inputs,
// constants and textures, and prints one verdict line:
//   PASS NAME
//   FAIL NAME [tags] what differed first
//   NOTJUDGED NAME why
// The tags name the features of the program that the known faults of the
// section touch (see README.md), so that failures can be grouped by cause.
#include "shader-check/compare.h"
#include "shader-check/hlsl_wrap.h"
#include "shader-check/host_run.h"
#include "shader-check/layout.h"
#include "shader-check/vulkan_compute.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using namespace shader_check;
namespace fs = std::filesystem;

struct Tools
{
    std::string lister;
    std::string llc = "llc-14";
    std::string objcopy = "llvm-objcopy-14";
    std::string glslang = "glslangValidator";
    std::string spirvVal = "spirv-val";
    std::string clang = "clang-14";
};

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

// Runs argv with standard output to `outPath` (or discarded) and standard
// error to `errPath`; returns the exit status, -1 when it did not start.
int runTool(const std::vector<std::string>& argv, const fs::path& outPath, const fs::path& errPath)
{
    const pid_t child = fork();
    if (child < 0)
    {
        return -1;
    }
    if (child == 0)
    {
        std::FILE* out = std::freopen(outPath.empty() ? "/dev/null" : outPath.c_str(), "w", stdout);
        std::FILE* err = std::freopen(errPath.c_str(), "w", stderr);
        if (out == nullptr || err == nullptr)
        {
            _exit(126);
        }
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv)
        {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The first line of a tool's messages, for a verdict line.
std::string firstLine(const fs::path& path)
{
    std::istringstream lines(readText(path));
    std::string line;
    std::string first;
    while (std::getline(lines, line))
    {
        if (line.starts_with("ERROR") || line.find("error") != std::string::npos)
        {
            return line;
        }
        first = first.empty() ? line : first;
    }
    return first;
}

// Values of the kinds the source programs meet: mostly moderate, some
// small integers, coordinates in 0..1, signed zeros and larger numbers.
float randomValue(std::mt19937& random)
{
    const auto kind = static_cast<uint32_t>(random() % 20);
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    if (kind < 12)
    {
        return any(random);
    }
    if (kind < 16)
    {
        return static_cast<float>(static_cast<int32_t>(random() % 17) - 8);
    }
    if (kind < 18)
    {
        return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    }
    if (kind < 19)
    {
        return (random() % 2) != 0 ? -0.0f : 0.0f;
    }
    return std::uniform_real_distribution<float>(-256.0f, 256.0f)(random);
}

std::vector<uint32_t> makeBuffer(uint32_t seed)
{
    std::vector<uint32_t> buffer(size_t{4} * bufferLines, 0);
    std::mt19937 random(seed);
    for (size_t i = 0; i < size_t{4} * zeroLine; ++i)
    {
        buffer[i] = std::bit_cast<uint32_t>(randomValue(random));
    }
    for (size_t i = size_t{4} * inputLine; i < size_t{4} * outputLine; ++i)
    {
        buffer[i] = std::bit_cast<uint32_t>(randomValue(random));
    }
    return buffer;
}

struct Meta
{
    bool vertex = false;
    uint32_t seed = 0;
    std::vector<uint8_t> approxLanes = std::vector<uint8_t>(exportSlots, 0); // a bit per component
};

Meta readMeta(const fs::path& path)
{
    Meta meta;
    std::istringstream lines(readText(path));
    std::string key;
    while (lines >> key)
    {
        if (key == "stage")
        {
            std::string stage;
            lines >> stage;
            meta.vertex = stage == "vertex";
        }
        else if (key == "seed")
        {
            lines >> meta.seed;
        }
        else if (key == "approx")
        {
            uint32_t slot = 0;
            uint32_t mask = 0;
            lines >> slot >> mask;
            if (slot < exportSlots)
            {
                meta.approxLanes[slot] = static_cast<uint8_t>(mask);
            }
        }
    }
    return meta;
}

// The features of the program that the section's known faults touch.
std::vector<std::string> faultTags(const std::string& disassembly, const std::string& section,
                                   const std::vector<uint32_t>& words, const WrappedShader& wrapped)
{
    std::vector<std::string> tags;
    if (std::regex_search(disassembly, std::regex(R"(: (SIN|COS) )")))
    {
        tags.push_back("1:SIN/COS");
    }
    // The kcache locks of the ALU clauses, against the reading of today's
    // bank names (bank 0 = buffer 0 lines 0-31, bank 1 = buffer 0 lines 32-63).
    std::set<std::string> locks;
    for (size_t slot = 0; 2 * slot + 1 < words.size(); ++slot)
    {
        const uint32_t w0 = words[2 * slot];
        const uint32_t w1 = words[2 * slot + 1];
        const uint32_t kind = (w1 >> 28) & 3;
        if (kind >= 2)
        {
            const uint32_t mode[2] = {w0 >> 30, w1 & 3};
            const uint32_t bank[2] = {(w0 >> 22) & 15, (w0 >> 26) & 15};
            const uint32_t addr[2] = {(w1 >> 2) & 255, (w1 >> 10) & 255};
            for (int k = 0; k < 2; ++k)
            {
                const uint32_t expected = k == 0 ? 0 : 2;
                if (mode[k] != 0 && (bank[k] != 0 || addr[k] != expected))
                {
                    locks.insert(fmt::format("KC{}(CB{}:{})", k, bank[k], addr[k] * 16));
                }
            }
        }
        else if (((w1 >> 21) & 1) != 0)
        {
            break;
        }
    }
    if (!locks.empty())
    {
        std::string text = "2:";
        for (const std::string& lock : locks)
        {
            text += (text.size() > 2 ? "," : "") + lock;
        }
        tags.push_back(text);
    }
    if (section.find("-asint(") != std::string::npos)
    {
        tags.push_back("3:int-NEG");
    }
    if (section.find("abs(-") != std::string::npos)
    {
        tags.push_back("4:ABS+NEG");
    }
    if (disassembly.find(" SAMPLE_C ") != std::string::npos)
    {
        tags.push_back("5:SAMPLE_C");
    }
    if (std::regex_search(disassembly, std::regex(R"(SAMPLE.* (OFFSET\(|CT._UNORM))")))
    {
        tags.push_back("6:tex-offset/unnorm");
    }
    if (std::regex_search(disassembly, std::regex(R"(: (MUL|MULADD|MULADD_M2|MULADD_M4|MULADD_D2|DOT4) )")))
    {
        tags.push_back("7:DX9-mul");
    }
    std::set<std::string> untranslated(wrapped.untranslated.begin(), wrapped.untranslated.end());
    if (!untranslated.empty())
    {
        std::string text = "8:";
        for (const std::string& name : untranslated)
        {
            text += (text.size() > 2 ? "," : "") + name;
        }
        tags.push_back(text);
    }
    // A register that no input fills may still be read where the program
    // leaves it unwritten on some path (a predicated write); the wrapper
    // gives it a NaN that no source program makes, so that a read of it
    // shows in the exports.
    for (const uint32_t r : wrapped.inputRegisters)
    {
        if (r >= inputVectors)
        {
            tags.push_back(fmt::format("unfilled:R{}", r));
        }
    }
    if (disassembly.find(": LSHR_INT ") != std::string::npos)
    {
        tags.push_back("also:LSHR_INT");
    }
    return tags;
}

// Whether llc's listing shows an ALU instruction (indented by a tab and two
// spaces) among the CF lines, before the first clause is listed.
bool aluInstructionsAmongCfLines(const std::string& assembly)
{
    std::istringstream lines(assembly);
    std::string line;
    bool inFunction = false;
    while (std::getline(lines, line))
    {
        if (line.find("clause starting at") != std::string::npos || line.starts_with(".Lfunc_end"))
        {
            return false;
        }
        inFunction = inFunction || line == "main:" || line.starts_with("main:");
        if (inFunction && line.starts_with("\t  ") && line.size() > 3 &&
            std::isupper(static_cast<unsigned char>(line[3])))
        {
            return true;
        }
    }
    return false;
}

// One shader, start to end; returns its verdict line.
// llc-14 encodes MOVA_INT with the later families' OP2 number 204 for every
// target, rv770 included, where this GPU's instruction set numbers it 24.
// The check lists the program as this GPU would run it: each ALU slot of
// opcode 204 is renumbered, found by the clause walk (literal slots are not
// instructions). Returns how many were renumbered.
uint32_t renumberMovaInt(std::vector<uint32_t>& words)
{
    constexpr uint32_t evergreenMovaInt = 204;
    constexpr uint32_t movaInt = 24;
    uint32_t renumbered = 0;
    for (size_t cf = 0; 2 * cf + 1 < words.size(); ++cf)
    {
        const uint32_t w0 = words[2 * cf];
        const uint32_t w1 = words[2 * cf + 1];
        if (((w1 >> 28) & 3) < 2)
        {
            if (((w1 >> 21) & 1) != 0)
            {
                break;
            }
            continue;
        }
        const size_t addr = w0 & 0x3FFFFF;
        const size_t count = (w1 >> 18) & 127;
        size_t s = 0;
        while (true)
        {
            size_t k = 0;
            uint32_t literals = 0;
            while (k < 5 && 2 * (addr + s + k) + 1 < words.size())
            {
                uint32_t& a0 = words[2 * (addr + s + k)];
                uint32_t& a1 = words[2 * (addr + s + k) + 1];
                const bool op3 = ((a1 >> 15) & 7) != 0;
                const auto literal = [&literals](uint32_t sel, uint32_t chan)
                {
                    if (sel == 253)
                    {
                        literals = std::max(literals, chan + 1);
                    }
                };
                literal(a0 & 511, (a0 >> 10) & 3);
                literal((a0 >> 13) & 511, (a0 >> 23) & 3);
                if (op3)
                {
                    literal(a1 & 511, (a1 >> 10) & 3);
                }
                else if (((a1 >> 7) & 0x7FF) == evergreenMovaInt)
                {
                    a1 = (a1 & ~(0x7FFu << 7)) | (movaInt << 7);
                    ++renumbered;
                }
                ++k;
                if ((a0 >> 31) != 0)
                {
                    break;
                }
            }
            if (k == 0)
            {
                break;
            }
            s += k + (literals + 1) / 2;
            if (s > count)
            {
                break;
            }
        }
    }
    return renumbered;
}

std::string checkShader(const Tools& tools, const fs::path& ir, const fs::path& work)
{
    const std::string name = ir.stem().string();
    const fs::path base = work / name;
    const fs::path err = base.string() + ".err";
    const Meta meta = readMeta(ir.parent_path() / (name + ".meta"));
    const auto notJudged = [&](const std::string& why) { return fmt::format("NOTJUDGED {} {}", name, why); };

    const fs::path object = base.string() + ".o";
    const fs::path bin = base.string() + ".bin";
    if (runTool({tools.llc, "-march=r600", "-mcpu=rv770", "-filetype=obj", ir.string(), "-o", object.string()}, {},
                err) != 0)
    {
        return notJudged("llc-14 failed: " + firstLine(err));
    }
    if (runTool({tools.objcopy, "-O", "binary", "--only-section=.text", object.string(), bin.string()}, {}, err) != 0)
    {
        return notJudged("llvm-objcopy-14 failed: " + firstLine(err));
    }
    // llc-14 sometimes writes the instructions of an ALU clause straight into
    // the CF program, without the clause instruction before them: its own
    // listing then shows them among the CF lines. The words are not a
    // program, and no listing of them can agree with the IR.
    const fs::path assembly = base.string() + ".s";
    if (runTool({tools.llc, "-march=r600", "-mcpu=rv770", ir.string(), "-o", assembly.string()}, {}, err) == 0 &&
        aluInstructionsAmongCfLines(readText(assembly)))
    {
        return notJudged("llc-14 wrote ALU instructions into the CF program without an ALU clause instruction");
    }
    fs::remove(assembly);
    {
        const std::string raw = readText(bin);
        std::vector<uint32_t> program(raw.size() / 4);
        std::memcpy(program.data(), raw.data(), program.size() * 4);
        if (renumberMovaInt(program) != 0)
        {
            std::string renumbered(raw);
            std::memcpy(renumbered.data(), program.data(), program.size() * 4);
            if (!writeText(bin, renumbered))
            {
                return notJudged("cannot write " + bin.string());
            }
        }
    }
    const fs::path listing = base.string() + ".txt";
    if (runTool(
            {tools.lister, "--raw", meta.vertex ? "vertex" : "pixel", "--sections", "disassembly,shader", bin.string()},
            listing, err) != 0)
    {
        return fmt::format("FAIL {} [lister] shader-lister failed: {}", name, firstLine(err));
    }
    const std::string text = readText(listing);
    const size_t shaderAt = text.find("                    Shader");
    if (shaderAt == std::string::npos)
    {
        return fmt::format("FAIL {} [lister] no shader section", name);
    }
    const std::string disassembly = text.substr(0, shaderAt);
    const std::string section = text.substr(text.rfind("---\n", shaderAt) + 4);
    const std::string code = readText(bin);
    std::vector<uint32_t> words(code.size() / 4);
    std::memcpy(words.data(), code.data(), words.size() * 4);

    const WrappedShader wrapped = wrapShaderSection(section);
    if (!wrapped.error.empty())
    {
        return fmt::format("FAIL {} [wrap] {}", name, wrapped.error);
    }
    const std::vector<std::string> tags = faultTags(disassembly, section, words, wrapped);
    std::string tagText = "[";
    for (const std::string& tag : tags)
    {
        tagText += (tagText.size() > 1 ? " " : "") + tag;
    }
    tagText += "]";

    const fs::path hlsl = base.string() + ".comp.hlsl";
    const fs::path spirv = base.string() + ".spv";
    writeText(hlsl, wrapped.hlsl);
    if (runTool({tools.glslang, "-D", "-V", "-S", "comp", "-e", "hc_main", "-o", spirv.string(), hlsl.string()}, err,
                base.string() + ".err2") != 0)
    {
        return fmt::format("FAIL {} {} glslang rejects the wrapped section: {}", name, tagText,
                           firstLine(err).substr(0, 200));
    }
    if (runTool({tools.spirvVal, spirv.string()}, {}, err) != 0)
    {
        return fmt::format("FAIL {} {} spirv-val rejects it: {}", name, tagText, firstLine(err));
    }
    const fs::path hostLl = base.string() + ".host.ll";
    const fs::path hostSo = base.string() + ".host.so";
    writeText(hostLl, hostIr(readText(ir)));
    if (runTool(
            {tools.clang, "-O0", "-shared", "-fPIC", "-Wno-override-module", hostLl.string(), "-o", hostSo.string()},
            {}, err) != 0)
    {
        return notJudged("clang-14 cannot compile the IR for the host: " + firstLine(err));
    }

    std::vector<uint32_t> host = makeBuffer(meta.seed);
    std::vector<uint32_t> gpu = host;
    std::string error;
    if (!runHost(fs::absolute(hostSo).string(), host, error))
    {
        return notJudged("host run: " + error);
    }
    const std::string spirvBytes = readText(spirv);
    std::vector<uint32_t> module(spirvBytes.size() / 4);
    std::memcpy(module.data(), spirvBytes.data(), module.size() * 4);
    if (!runCompute(module, "hc_main", gpu, lanes / lanesPerGroup, error))
    {
        return notJudged("Vulkan run: " + error);
    }
    const Comparison result = compareExports(host, gpu, meta.approxLanes, !meta.vertex);
    // Agreement on these inputs does not make an untranslated instruction
    // translated: such a shader is not a pass.
    const bool untranslated =
        std::any_of(tags.begin(), tags.end(), [](const std::string& t) { return t.starts_with("8:"); });
    if (result.agree && untranslated)
    {
        return fmt::format("FAIL {} {} the exports agree, but the section leaves instructions untranslated", name,
                           tagText);
    }
    if (result.agree)
    {
        // Kept only for failures.
        // The listing stays, for the corpus's opcode coverage.
        for (const fs::path& p : {object, bin, hlsl, spirv, hostLl, hostSo, err})
        {
            fs::remove(p);
        }
        fs::remove(base.string() + ".err2");
        return fmt::format("PASS {}{}", name, result.note.empty() ? "" : " (" + result.note + ")");
    }
    return fmt::format("FAIL {} {} {}", name, tagText, result.firstDifference);
}

} // namespace

int main(int argc, char** argv)
{
    Tools tools;
    fs::path work = ".";
    std::vector<fs::path> shaders;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--lister" && i + 1 < argc)
        {
            tools.lister = argv[++i];
        }
        else if (arg == "--work" && i + 1 < argc)
        {
            work = argv[++i];
        }
        else
        {
            shaders.emplace_back(arg);
        }
    }
    if (tools.lister.empty() || shaders.empty())
    {
        std::fprintf(stderr, "Usage: shader-check-run --lister SHADER_LISTER [--work DIR] SHADER.ll...\n");
        return 2;
    }
    for (const fs::path& shader : shaders)
    {
        std::printf("%s\n", checkShader(tools, shader, work).c_str());
        std::fflush(stdout);
    }
    return 0;
}
