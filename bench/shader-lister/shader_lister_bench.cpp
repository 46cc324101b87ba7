// Helper of bench/shader-lister.sh.
//   shader-lister-bench generate FILE MEGABYTES
//       writes a gsh container of about that size: many vertex and pixel shader
//       blocks of varied microcode (ALU, fetch, loop, jump and export
//       instructions), with blocks of other types between them.
//   shader-lister-bench generate-fixtures FILE MEGABYTES TYPE:WORDFILE...
//       writes a gsh container of about that size whose shader blocks repeat the
//       given compiled programs (word files as the fixtures hold them, each with
//       its block type), in turn.
//   shader-lister-bench generate-ir DIR COUNT FIRST_SEED
//       writes COUNT LLVM IR shaders of the compile test's generator into DIR,
//       from seeds FIRST_SEED on: vs_SEED.ll for a vertex shader, ps_SEED.ll
//       for a pixel shader, for llc-14 to compile.
//   shader-lister-bench measure OUTPUT COMMAND [ARGS...]
//       runs the command with its standard output sent to OUTPUT: "null" for
//       /dev/null, "pipe" for a pipe read by `cat >/dev/null`, or "file:PATH";
//       prints "seconds peak-kilobytes exit-status" on one line, the peak being
//       the command's own.
#include "shader-lister/gsh_writer.h"
#include "shader-lister/word_file.h"

#include "latte/encode.h"
#include "latte/shadir/tests/ir_program.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Words = std::vector<uint32_t>;
using namespace latte;
using namespace latte::encode;

// Three-bit component selectors from the low 12 bits of `bits`, x first.
std::array<uint32_t, 4> selectors(uint32_t bits)
{
    // Each selector takes three bits, so 0x688 gives 0, 1, 2, 3. Bits above the twelfth are
    // ignored.
    return {bits & 7, bits >> 3 & 7, bits >> 6 & 7, bits >> 9 & 7};
}

// A slot is two words, word0 first. The clause addresses and counts in program() rely on this when
// they halve a word count.
void append(Words& words, const Slot& slot)
{
    words.push_back(slot.word0);
    words.push_back(slot.word1);
}

// All draws come from one engine with a fixed seed, so the same sequence of calls yields the same
// file on each run. Adding, dropping or reordering a single draw changes everything generated
// after it.
struct Generator
{
    std::mt19937 random{20241222};

    // The result lies in 0 to n - 1. n must not be zero, as it is the divisor.
    uint32_t below(uint32_t n) { return uint32_t(random() % n); }
    bool oneIn(uint32_t n) { return below(n) == 0; }

    uint32_t source()
    {
        // Mostly registers, then constants, kcache, PV/PS and literals.
        switch (below(8))
        {
        case 0:
            return sel(Selector::Float0) + below(8); // inline constants, literal, PV, PS
        case 1:
            return sel(Selector::KcacheBank0) + below(64);
        case 2:
            return sel(Selector::ConstantFile) + below(256);
        default:
            // Five of the eight outcomes, 3 to 7, land here, so registers make up five eighths of
            // the sources.
            return below(128);
        }
    }

    // One ALU group, its literal slots appended.
    void aluGroup(Words& clause)
    {
        // OP2 93 and OP3 27 have no table entry.
        static const uint32_t op2s[] = {0,  1,  2,  3,  4,  8,  9,  10,  16,  17,  20,  21,  25,  26,  32,  33, 43,
                                        48, 51, 52, 58, 66, 80, 81, 102, 105, 107, 108, 110, 112, 115, 119, 93};
        static const uint32_t op3s[] = {4, 5, 7, 12, 16, 20, 24, 25, 26, 28, 27};
        const uint32_t size = 1 + below(5);
        // This holds the highest literal channel read plus one, not the number of reads. Sources
        // that read channels 0 and 2 need three literal words, because the words are found by
        // channel.
        uint32_t literals = 0;
        const auto countLiteral = [&literals](const Src& src)
        {
            if (src.sel == sel(Selector::Literal))
            {
                literals = std::max(literals, src.chan + 1);
            }
        };
        for (uint32_t i = 0; i < size; ++i)
        {
            Alu alu;
            alu.src0.sel = source();
            alu.src1.sel = source();
            alu.src0.chan = below(4);
            alu.src0.neg = oneIn(8);
            alu.src1.chan = below(4);
            alu.src0.rel = oneIn(16);
            alu.indexMode = below(5);
            // Only the final instruction carries the flag, as it marks where the group ends and
            // its literals begin.
            alu.last = i + 1 == size;
            alu.bankSwizzle = oneIn(8) ? below(6) : 0;
            alu.dstGpr = below(128);
            // A group of five wraps round: its instructions write channels 0, 1, 2, 3 and 0.
            alu.dstChan = i % 4;
            alu.clamp = oneIn(16);
            // About a quarter of the instructions take three operands. The absolute-value flags,
            // write mask and output modifier are set only in the other branch, and src2 only in
            // this one, so its literal is counted here.
            if (oneIn(4))
            {
                alu.src2.sel = source();
                alu.src2.chan = below(4);
                alu.op = Op3Inst(op3s[below(std::size(op3s))]);
                countLiteral(alu.src2);
            }
            else
            {
                const uint32_t abs = below(4);
                alu.src0.abs = (abs & 1) != 0;
                alu.src1.abs = (abs & 2) != 0;
                alu.writeMask = !oneIn(4);
                alu.omod = oneIn(8) ? below(4) : 0;
                alu.op = Op2Inst(op2s[below(std::size(op2s))]);
            }
            // Literals can be counted only once both the selector and the channel of a source have
            // been drawn.
            countLiteral(alu.src0);
            countLiteral(alu.src1);
            append(clause, encode::encode(alu));
        }
        // The count is rounded up to even so that the clause stays a whole number of two-word
        // slots: three literals become four words, and none stays none. An odd word here would
        // shift each later slot address.
        for (uint32_t i = 0; i < (literals + 1) / 2 * 2; ++i)
        {
            // The values run from 0x3F000000 to 0x3FFFFFFF, which as single-precision floats are
            // 0.5 up to just under 2.
            clause.push_back(0x3F000000u + below(0x01000000));
        }
    }

    // A fetch encodes to four words, which is two slots, unlike the single slot of an ALU or CF
    // instruction.
    std::array<uint32_t, 4> fetch()
    {
        Fetch fetch;
        // One fetch in eight takes an instruction number below firstTextureFetch. The others take
        // one of the sixteen numbers starting at Sample.
        fetch.inst = TexInst(oneIn(8) ? below(firstTextureFetch) : static_cast<uint32_t>(TexInst::Sample) + below(16));
        fetch.fetchWholeQuad = below(2) != 0;
        fetch.resourceId = below(32);
        fetch.srcGpr = below(128);
        fetch.dstGpr = below(128);
        fetch.dstSel = selectors(below(4096));
        fetch.lodBias = oneIn(4) ? below(128) : 0;
        const uint32_t coordTypes = below(16);
        fetch.coordType = {coordTypes & 1, coordTypes >> 1 & 1, coordTypes >> 2 & 1, coordTypes >> 3 & 1};
        // One 15-bit draw is cut into three five-bit offsets. Three fetches in four keep zero
        // offsets.
        const uint32_t offsets = oneIn(4) ? below(32768) : 0;
        fetch.offset = {offsets & 31, offsets >> 5 & 31, offsets >> 10 & 31};
        fetch.samplerId = below(32);
        fetch.srcSel = selectors(below(4096));
        return encode::encode(fetch);
    }

    // A program: CF instructions up front, then the clauses they name.
    Words program()
    {
        // The program gets 4 to 31 CF instructions, counting the closing export but not the empty
        // slot after it.
        const uint32_t cfCount = 4 + below(28);
        Words cf;
        Words clauses;
        uint32_t depth = 0;
        // The CF part takes cfCount - 1 drawn instructions, the closing export and one empty slot.
        // With cfCount 4 that is five slots, 0 to 4, so the first clause starts at slot 5. Each
        // branch of the switch must therefore append exactly one CF slot, or the clause addresses
        // no longer match.
        const uint32_t base = cfCount + 1; // clause slots follow the CF program
        for (uint32_t i = 0; i + 1 < cfCount; ++i)
        {
            // This is where the next clause will start, so it has to be worked out before the
            // branch adds any words to clauses.
            const uint32_t slot = base + uint32_t(clauses.size() / 2);
            switch (below(10))
            {
            case 0:
            case 1:
            {
                // The field holds one less than the number of fetches, hence the <= in the loop: a
                // count of 0 gives one fetch and 7 gives eight.
                const uint32_t count = below(8);
                append(cf, encode::encode(Cf{.inst = CfInst::Tex, .addr = slot, .count = count}));
                for (uint32_t f = 0; f <= count; ++f)
                {
                    for (uint32_t w : fetch())
                    {
                        clauses.push_back(w);
                    }
                }
                break;
            }
            case 2:
            {
                // Loops, closed now and then.
                const uint32_t addr = below(64);
                // At depth 0 a loop is always opened, so no loop end comes before its start. The
                // short circuit also skips the oneIn draw there, which affects the random
                // sequence.
                const bool close = depth > 0 && oneIn(2);
                depth = close ? depth - 1 : depth + 1;
                append(cf, encode::encode(Cf{.inst = close ? CfInst::LoopEnd : CfInst::LoopStartDx10, .addr = addr}));
                break;
            }
            case 3:
            {
                // The target is any number below 64 and is not tied to an instruction of this
                // program.
                const uint32_t addr = below(64);
                const uint32_t popCount = below(3);
                const CfInst inst = below(2) ? CfInst::Jump : CfInst::Else;
                append(cf, encode::encode(Cf{.inst = inst, .addr = addr, .popCount = popCount}));
                break;
            }
            case 4:
            {
                Export exp{.inst = ExportInst::Exp};
                exp.type = ExportType(below(4));
                exp.arrayBase = below(64);
                exp.rwGpr = below(128);
                exp.sel = selectors(below(4096));
                append(cf, encode::encode(exp));
                break;
            }
            default:
            {
                // Half of the draws, 5 to 9, come here and build an ALU clause. Its starting size
                // is kept so that the length can be measured once the groups are written.
                const size_t start = clauses.size();
                const uint32_t groups = 1 + below(12);
                for (uint32_t g = 0; g < groups; ++g)
                {
                    aluGroup(clauses);
                }
                // The count is in slots less one, and literal slots are included. A group takes at
                // most five instructions and four literal words, or seven slots, so twelve groups
                // give at most 83. More groups per clause would raise the largest count the
                // instruction has to hold.
                const uint32_t count = uint32_t(clauses.size() - start) / 2 - 1;
                // The instruction is picked by position from aluCfNames, so only those with an
                // entry in that table are generated.
                append(cf,
                       encode::encode(AluCf{
                           .inst = AluCfInst(std::next(aluCfNames.begin(), below(uint32_t(aluCfNames.size())))->first),
                           .addr = slot,
                           .count = count}));
                break;
            }
            }
        }
        // This export is the one instruction that sets endOfProgram. It and the empty slot after
        // it are the two slots that base allows for beyond the loop.
        append(cf, encode::encode(Export{.rwGpr = below(64), .sel = {0, 1, 6, 7}, .endOfProgram = true}));
        append(cf, Slot{});
        // The clauses go in behind the finished CF part, which makes the slot addresses stored in
        // it come true.
        cf.insert(cf.end(), clauses.begin(), clauses.end());
        return cf;
    }
};

// Returns 0 or 1, in the style of an exit status. fclose is tested before the write result so that
// an opened file is closed even after a short write, and its own failure counts because buffered
// bytes may reach the disk only then.
int writeContainer(const char* path, const std::vector<uint8_t>& bytes)
{
    std::FILE* out = std::fopen(path, "wb");
    const bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out == nullptr || std::fclose(out) != 0 || !written)
    {
        std::printf("Cannot write %s\n", path);
        return 1;
    }
    return 0;
}

int generate(const char* path, double megabytes)
{
    Generator gen;
    shader_lister::GshWriter file;
    file.fileHeader();
    uint32_t index = 0;
    uint32_t shaders = 0;
    // The size is tested before each round, so the file ends past the requested size by up to the
    // last round's blocks. With zero megabytes only the file header is written.
    while (double(file.bytes.size()) < megabytes * 1024 * 1024)
    {
        // On average one round in six puts a block of another type before its shader. Both kinds
        // take their number from the same index, so shaders is counted separately.
        if (gen.oneIn(6))
        {
            // The block has 0 to 511 random words, so it can be empty.
            Words other(gen.below(512));
            for (uint32_t& w : other)
            {
                w = uint32_t(gen.random());
            }
            const uint32_t type = 11 + gen.below(3);
            file.block({.type = type, .index = index++}, littleEndianBytes(other));
        }
        // The program is drawn before its block type.
        const Words program = gen.program();
        const auto type =
            gen.below(2) ? shader_lister::BlockType::VertexShaderProgram : shader_lister::BlockType::PixelShaderProgram;
        file.block({.type = uint32_t(type), .index = index++}, littleEndianBytes(program));
        ++shaders;
    }
    if (writeContainer(path, file.bytes) != 0)
    {
        return 1;
    }
    std::printf("%zu bytes, %u blocks, %u shader blocks\n", file.bytes.size(), index, shaders);
    return 0;
}

// All programs are read before anything is written, so an unreadable one leaves no output file.
// count must be at least 1, because the programs are picked modulo their number; main checks this.
int generateFromFixtures(const char* path, double megabytes, int count, char** programs)
{
    std::vector<std::pair<uint32_t, Words>> blocks;
    for (int i = 0; i < count; ++i)
    {
        const std::string spec = programs[i];
        // The split is at the first colon, so the path may hold more of them: 1:a:b means type 1
        // and file a:b.
        const size_t colon = spec.find(':');
        Words words;
        std::string error;
        if (colon == std::string::npos || !shader_lister::readWordFile(spec.substr(colon + 1), words, error))
        {
            std::printf("Cannot read the program %s: %s\n", spec.c_str(), error.c_str());
            return 1;
        }
        blocks.emplace_back(uint32_t(std::stoul(spec.substr(0, colon))), std::move(words));
    }
    shader_lister::GshWriter file;
    file.fileHeader();
    uint32_t index = 0;
    while (double(file.bytes.size()) < megabytes * 1024 * 1024)
    {
        // The programs are used in rotation: three of them give blocks 0, 1, 2 and 3 the programs
        // 0, 1, 2 and 0.
        const auto& [type, words] = blocks[index % blocks.size()];
        file.block({.type = type, .index = index}, littleEndianBytes(words));
        ++index;
    }
    if (writeContainer(path, file.bytes) != 0)
    {
        return 1;
    }
    std::printf("%zu bytes, %u shader blocks\n", file.bytes.size(), index);
    return 0;
}

int generateIr(const std::string& dir, int count, uint32_t firstSeed)
{
    for (int i = 0; i < count; ++i)
    {
        // The seed alone decides kind, name and content, so a file can be made again by itself.
        // From seed 10 a count of 3 writes ps_10.ll, ps_11.ll and vs_12.ll.
        const uint32_t seed = firstSeed + uint32_t(i);
        // One in three is a vertex shader, as in the compile test.
        const bool vertex = seed % 3 == 0;
        const std::string path = dir + (vertex ? "/vs_" : "/ps_") + std::to_string(seed) + ".ll";
        const std::string ir = latte::shadir::test::IrProgram(seed, vertex).text();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file != nullptr && std::fwrite(ir.data(), 1, ir.size(), file) == ir.size();
        if (file == nullptr || std::fclose(file) != 0 || !written)
        {
            std::printf("Cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// Points standard output of the calling (child) process at `output`.
bool redirectOutput(const std::string& output, int pipeWrite)
{
    // A word that matches none of the forms leaves this at -1, and the function then reports
    // failure just as it does for a file that cannot be opened.
    int fd = -1;
    if (output == "null")
    {
        fd = open("/dev/null", O_WRONLY);
    }
    else if (output == "pipe")
    {
        fd = pipeWrite;
    }
    else if (output.rfind("file:", 0) == 0)
    {
        fd = open(output.c_str() + 5, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    return fd >= 0 && dup2(fd, 1) == 1;
}

int measure(const std::string& output, char** command)
{
    int pipeFds[2] = {-1, -1};
    pid_t reader = -1;
    // The clock starts before either fork, so process start-up is part of the measured time.
    const auto start = std::chrono::steady_clock::now();
    if (output == "pipe")
    {
        if (pipe(pipeFds) != 0)
        {
            std::printf("Cannot make a pipe\n");
            return 1;
        }
        reader = fork();
        if (reader == 0)
        {
            const int null = open("/dev/null", O_WRONLY);
            dup2(pipeFds[0], 0);
            dup2(null, 1);
            // The reader must drop its copy of the write end. While any copy is open cat never
            // sees the end of its input, and the wait for it would not return.
            close(pipeFds[1]);
            execlp("cat", "cat", static_cast<char*>(nullptr));
            // _exit leaves the stdio buffers copied from the parent unflushed, so nothing is
            // printed twice.
            _exit(127);
        }
    }
    const pid_t child = fork();
    if (child == 0)
    {
        if (!redirectOutput(output, pipeFds[1]))
        {
            // 126 tells a failed redirection from 127, a command that could not be started. Both
            // appear as the exit status in the printed line.
            _exit(126);
        }
        // Without this the command would hold a read end itself and get no broken-pipe signal if
        // cat died. In the other modes the descriptor is -1 and the call merely fails.
        close(pipeFds[0]);
        execvp(command[0], command);
        _exit(127);
    }
    // The parent closes both ends before it waits, as its own write end would also keep cat from
    // finishing.
    if (pipeFds[0] >= 0)
    {
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    int status = 0;
    rusage usage = {};
    // wait4 returns the resource use of this one child, which keeps the memory of cat out of the
    // peak.
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
    {
        std::printf("Cannot run %s\n", command[0]);
        return 1;
    }
    int readerStatus = 0;
    // In pipe mode the time runs until cat has drained the pipe, not just until the command ends.
    if (reader > 0)
    {
        waitpid(reader, &readerStatus, 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // On Linux ru_maxrss is in kilobytes. A command ended by a signal is shown as -1, and its
    // failure does not change what measure returns.
    std::printf("%.4f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4)
    {
        return generate(argv[2], std::atof(argv[3]));
    }
    if (mode == "generate-fixtures" && argc > 4)
    {
        return generateFromFixtures(argv[2], std::atof(argv[3]), argc - 4, argv + 4);
    }
    if (mode == "generate-ir" && argc == 5)
    {
        return generateIr(argv[2], std::atoi(argv[3]), uint32_t(std::strtoul(argv[4], nullptr, 10)));
    }
    if (mode == "measure" && argc > 3)
    {
        // argv ends with a null pointer, so its tail can go to execvp as it is.
        return measure(argv[2], argv + 3);
    }
    std::printf(
        "Usage: shader-lister-bench generate FILE MEGABYTES | generate-fixtures FILE MEGABYTES "
        "TYPE:WORDFILE... | generate-ir DIR COUNT FIRST_SEED | measure null|pipe|file:PATH COMMAND [ARGS...]\n");
    return 1;
}
