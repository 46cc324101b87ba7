// Fuzz target: cpu-probe-show's readers of test and result files, through
// the program itself. The input is split into two files of one name, one in
// each of two directories; both are listed as text and as JSON, and the
// directories are compared.
#include "common/decode_tree.h"
#include "common/instruction_table.h"
#include "cpu-probe-show/show_program.h"
#include "fuzz/scratch_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace cpuprobe;

namespace
{

namespace fs = std::filesystem;

fuzz::ScratchDir* scratch = nullptr;
std::FILE* discard = nullptr;

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
    {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static fuzz::ScratchDir directory("show");
    scratch = &directory;
    fs::create_directories(scratch->path / "a");
    fs::create_directories(scratch->path / "b");
    discard = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first two bytes say where the second file starts.
    std::size_t split = size;
    if (size >= 2)
    {
        split = 2 + (std::size_t(data[0]) << 8 | data[1]) % (size - 1);
        split = std::min(split, size);
    }
    const std::size_t skip = std::min<std::size_t>(2, size);
    const fs::path a = scratch->path / "a" / "add";
    const fs::path b = scratch->path / "b" / "add";
    writeFile(a, data + skip, split - skip);
    writeFile(b, data + split, size - split);
    const bool colour = size > 0 && (data[0] & 0x80) != 0;
    const ProgramIo io{discard, discard, colour};
    runShowProgram({a.string()}, io);
    runShowProgram({"--json", b.string()}, io);
    runShowProgram({"--diff", (scratch->path / "a").string(), (scratch->path / "b").string()}, io);
    runShowProgram({"--json", "--diff", (scratch->path / "a").string(), (scratch->path / "b").string()}, io);
    return 0;
}
