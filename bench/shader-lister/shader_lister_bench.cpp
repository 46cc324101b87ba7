// Helper of bench/shader-lister.sh.
//   shader-lister-bench generate FILE MEGABYTES
//       writes a gsh container of about that size: many vertex and pixel shader
//       blocks of varied microcode (ALU, fetch, loop, jump and export
//       instructions), with blocks of other types between them.
//   shader-lister-bench measure COMMAND [ARGS...]
//       runs the command with its output sent to /dev/null and prints
//       "seconds peak-kilobytes exit-status" on one line.
#include <algorithm>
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

int generate(const char* path, double megabytes)
{
    Generator gen;
    std::vector<uint8_t> file;
    for (uint32_t word : {0x47667832u, 32u, 7u, 1u, 2u, 1u, 0u, 0u})
    {
        putBigEndian(file, word);
    }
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
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0)
    {
        std::printf("Cannot write %s\n", path);
        return 1;
    }
    std::printf("%zu bytes, %u blocks, %u shader blocks\n", file.size(), index, shaders);
    return 0;
}

int measure(char** command)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage = {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
    {
        std::printf("Cannot run %s\n", command[0]);
        return 1;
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
    if (mode == "measure" && argc > 2)
    {
        return measure(argv + 2);
    }
    std::printf("Usage: shader-lister-bench generate FILE MEGABYTES | measure COMMAND [ARGS...]\n");
    return 1;
}
