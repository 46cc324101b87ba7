// Helper of bench/shader-lister.sh.
//   shader-lister-bench generate FILE MEGABYTES
//       writes a gsh container of about that size: many vertex and pixel shader
//       blocks of varied microcode (ALU, fetch, loop, jump and export
//       instructions), with blocks of other types between them.
//   shader-lister-bench generate-fixtures FILE MEGABYTES TYPE:WORDFILE...
//       writes a gsh container of about that size whose shader blocks repeat the
//       given compiled programs (word files as the fixtures hold them, each with
//       its block type), in turn.
//   shader-lister-bench measure OUTPUT COMMAND [ARGS...]
//       runs the command with its standard output sent to OUTPUT: "null" for
//       /dev/null, "pipe" for a pipe read by `cat >/dev/null`, or "file:PATH";
//       prints "seconds peak-kilobytes exit-status" on one line, the peak being
//       the command's own.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Words = std::vector<uint32_t>;

struct Generator
{
    std::mt19937 random{20241222};

    uint32_t below(uint32_t n) { return uint32_t(random() % n); }

    uint32_t source()
    {
        // Mostly registers, then constants, kcache, PV/PS and literals.
        switch (below(8))
        {
        case 0:
            return 248 + below(8); // inline constants, literal, PV, PS
        case 1:
            return 128 + below(64);
        case 2:
            return 256 + below(256);
        default:
            return below(128);
        }
    }

    // One ALU group, its literal slots appended.
    void aluGroup(Words& clause)
    {
        static const uint32_t op2[] = {0,  1,  2,  3,  4,  8,  9,  10,  16,  17,  20,  21,  25,  26,  32,  33, 43,
                                       48, 51, 52, 58, 66, 80, 81, 102, 105, 107, 108, 110, 112, 115, 119, 93};
        static const uint32_t op3[] = {4, 5, 7, 12, 16, 20, 24, 25, 26, 28, 27};
        const uint32_t size = 1 + below(5);
        uint32_t literals = 0;
        for (uint32_t i = 0; i < size; ++i)
        {
            const uint32_t s0 = source();
            const uint32_t s1 = source();
            uint32_t w0 = s0 | (below(4) << 10) | (below(8) == 0 ? 1u << 12 : 0) | (s1 << 13) | (below(4) << 23) |
                          (below(16) == 0 ? 1u << 9 : 0) | (below(5) << 26) | (i + 1 == size ? 1u << 31 : 0);
            uint32_t w1 = (below(8) == 0 ? below(6) << 18 : 0) | (below(128) << 21) | (i % 4) << 29 |
                          (below(16) == 0 ? 1u << 31 : 0);
            if (below(4) == 0)
            {
                const uint32_t s2 = source();
                w1 |= s2 | (below(4) << 10) | (op3[below(std::size(op3))] << 13);
                if (s2 == 253)
                {
                    literals = std::max(literals, ((w1 >> 10) & 3) + 1);
                }
            }
            else
            {
                w1 |= below(4) | (below(4) == 0 ? 0 : 1u << 4) | (below(8) == 0 ? below(4) << 5 : 0) |
                      (op2[below(std::size(op2))] << 7);
            }
            if (s0 == 253)
            {
                literals = std::max(literals, ((w0 >> 10) & 3) + 1);
            }
            if (s1 == 253)
            {
                literals = std::max(literals, ((w0 >> 23) & 3) + 1);
            }
            clause.push_back(w0);
            clause.push_back(w1);
        }
        for (uint32_t i = 0; i < (literals + 1) / 2 * 2; ++i)
        {
            clause.push_back(0x3F000000u + below(0x01000000));
        }
    }

    Words fetch()
    {
        const uint32_t inst = below(8) == 0 ? below(3) : 16 + below(16);
        return {inst | (below(2) << 7) | (below(32) << 8) | (below(128) << 16),
                below(128) | (below(4096) << 9) | (below(4) == 0 ? below(128) << 21 : 0) | (below(16) << 28),
                (below(4) == 0 ? below(32768) : 0) | (below(32) << 15) | (below(4096) << 20), 0};
    }

    // A program: CF instructions up front, then the clauses they name.
    Words program()
    {
        const uint32_t cfCount = 4 + below(28);
        Words cf;
        Words clauses;
        uint32_t depth = 0;
        const uint32_t base = cfCount + 1; // clause slots follow the CF program
        for (uint32_t i = 0; i + 1 < cfCount; ++i)
        {
            const uint32_t slot = base + uint32_t(clauses.size() / 2);
            switch (below(10))
            {
            case 0:
            case 1:
            {
                cf.push_back(slot);
                const uint32_t count = below(8);
                cf.push_back((count << 10) | (1u << 23));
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
                // Loops, closed now and then.
                cf.push_back(below(64));
                if (depth > 0 && below(2) == 0)
                {
                    cf.push_back(5u << 23);
                    --depth;
                }
                else
                {
                    cf.push_back(6u << 23);
                    ++depth;
                }
                break;
            case 3:
                cf.push_back(below(64));
                cf.push_back(below(3) | ((below(2) ? 10u : 13u) << 23));
                break;
            case 4:
                cf.push_back(below(4) << 13 | below(64) | (below(128) << 15));
                cf.push_back(below(4096) | (39u << 23));
                break;
            default:
            {
                const size_t start = clauses.size();
                const uint32_t groups = 1 + below(12);
                for (uint32_t g = 0; g < groups; ++g)
                {
                    aluGroup(clauses);
                }
                cf.push_back(slot);
                cf.push_back(((uint32_t(clauses.size() - start) / 2 - 1) << 18) | ((8 + below(8)) << 26));
                break;
            }
            }
        }
        cf.push_back(below(64) << 15);
        cf.push_back(0x0F88 | (1u << 21) | (40u << 23));
        cf.push_back(0);
        cf.push_back(0);
        cf.insert(cf.end(), clauses.begin(), clauses.end());
        return cf;
    }
};

void putBigEndian(std::vector<uint8_t>& out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(uint8_t(word >> shift));
    }
}

void putBlock(std::vector<uint8_t>& file, uint32_t type, const Words& words, uint32_t index)
{
    for (uint32_t word : {0x424C4B7Bu, 32u, 1u, 0u, type, uint32_t(words.size() * 4), 0u, index})
    {
        putBigEndian(file, word);
    }
    for (uint32_t word : words)
    {
        for (int shift = 0; shift < 32; shift += 8)
        {
            file.push_back(uint8_t(word >> shift));
        }
    }
}

// The words of a fixture file: hexadecimal words after an optional comment line.
bool readWords(const std::string& path, Words& words)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line[0] == '#')
        {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        while (fields >> field)
        {
            words.push_back(uint32_t(std::stoul(field, nullptr, 16)));
        }
    }
    return !in.bad() && !words.empty();
}

int writeContainer(const char* path, const std::vector<uint8_t>& file)
{
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0)
    {
        std::printf("Cannot write %s\n", path);
        return 1;
    }
    return 0;
}

void putFileHeader(std::vector<uint8_t>& file)
{
    for (uint32_t word : {0x47667832u, 32u, 7u, 1u, 2u, 1u, 0u, 0u})
    {
        putBigEndian(file, word);
    }
}

int generate(const char* path, double megabytes)
{
    Generator gen;
    std::vector<uint8_t> file;
    putFileHeader(file);
    uint32_t index = 0;
    uint32_t shaders = 0;
    while (double(file.size()) < megabytes * 1024 * 1024)
    {
        if (gen.below(6) == 0)
        {
            Words other(gen.below(512));
            for (uint32_t& w : other)
            {
                w = gen.random();
            }
            putBlock(file, 11 + gen.below(3), other, index++);
        }
        putBlock(file, gen.below(2) ? 5 : 7, gen.program(), index++);
        ++shaders;
    }
    if (writeContainer(path, file) != 0)
    {
        return 1;
    }
    std::printf("%zu bytes, %u blocks, %u shader blocks\n", file.size(), index, shaders);
    return 0;
}

int generateFromFixtures(const char* path, double megabytes, int count, char** programs)
{
    std::vector<std::pair<uint32_t, Words>> blocks;
    for (int i = 0; i < count; ++i)
    {
        const std::string spec = programs[i];
        const size_t colon = spec.find(':');
        Words words;
        if (colon == std::string::npos || !readWords(spec.substr(colon + 1), words))
        {
            std::printf("Cannot read the program %s\n", spec.c_str());
            return 1;
        }
        blocks.emplace_back(uint32_t(std::stoul(spec.substr(0, colon))), std::move(words));
    }
    std::vector<uint8_t> file;
    putFileHeader(file);
    uint32_t index = 0;
    while (double(file.size()) < megabytes * 1024 * 1024)
    {
        const auto& [type, words] = blocks[index % blocks.size()];
        putBlock(file, type, words, index);
        ++index;
    }
    if (writeContainer(path, file) != 0)
    {
        return 1;
    }
    std::printf("%zu bytes, %u shader blocks\n", file.size(), index);
    return 0;
}

// Points standard output of the calling (child) process at `output`.
bool redirectOutput(const std::string& output, int pipeWrite)
{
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
            close(pipeFds[1]);
            execlp("cat", "cat", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    const pid_t child = fork();
    if (child == 0)
    {
        if (!redirectOutput(output, pipeFds[1]))
        {
            _exit(126);
        }
        close(pipeFds[0]);
        execvp(command[0], command);
        _exit(127);
    }
    if (pipeFds[0] >= 0)
    {
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    int status = 0;
    rusage usage = {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
    {
        std::printf("Cannot run %s\n", command[0]);
        return 1;
    }
    int readerStatus = 0;
    if (reader > 0)
    {
        waitpid(reader, &readerStatus, 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    if (mode == "measure" && argc > 3)
    {
        return measure(argv[2], argv + 3);
    }
    std::printf("Usage: shader-lister-bench generate FILE MEGABYTES | generate-fixtures FILE MEGABYTES "
                "TYPE:WORDFILE... | measure null|pipe|file:PATH COMMAND [ARGS...]\n");
    return 1;
}
