// readTestFile over a folder of test files against the floor it can reach: a
// plain read of the same bytes (open, size, one read, close) plus decoding
// them into the same structs, in the same run, rounds interleaved. Prints
// both, the read alone, and the ratio; exits with 1 when the ratio misses
// its aim.
//   case-file-read-bench DIR [ROUNDS]
#include "common/case_file.h"
#include "common/case_folder.h"
#include "common/case_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double aim = 1.2;

// The bytes of a file in one read; empty on any failure.
std::vector<uint8_t> plainRead(const fs::path& path)
{
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd >= 0 && fstat(fd, &info) == 0)
    {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        if (read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        {
            bytes.clear();
        }
    }
    if (fd >= 0)
    {
        close(fd);
    }
    return bytes;
}

// The floor: the same structs from the same bytes, no checks beyond the size.
std::size_t readAndDecode(const std::vector<fs::path>& paths, std::vector<cpuprobe::TestFile>& files)
{
    std::size_t records = 0;
    for (std::size_t index = 0; index < paths.size(); ++index)
    {
        const std::vector<uint8_t> bytes = plainRead(paths[index]);
        const std::size_t count = bytes.size() < cpuprobe::testCountSize
                                      ? 0
                                      : (bytes.size() - cpuprobe::testCountSize) / cpuprobe::testCaseSize;
        cpuprobe::TestFile& file = files[index];
        file.tests.clear();
        file.tests.resize(count);
        const uint8_t* in = bytes.data() + cpuprobe::testCountSize;
        for (cpuprobe::TestCase& test : file.tests)
        {
            in = cpuprobe::decodeTestCase(in, test);
        }
        records += count;
    }
    return records;
}

std::size_t readOnly(const std::vector<fs::path>& paths)
{
    std::size_t bytes = 0;
    for (const fs::path& path : paths)
    {
        bytes += plainRead(path).size();
    }
    return bytes;
}

std::size_t readWithLibrary(const std::vector<fs::path>& paths, std::vector<cpuprobe::TestFile>& files)
{
    std::size_t records = 0;
    for (std::size_t index = 0; index < paths.size(); ++index)
    {
        if (!cpuprobe::readTestFile(paths[index], files[index]).ok())
        {
            std::fprintf(stderr, "case-file-read-bench: %s does not read\n", paths[index].c_str());
            std::exit(2);
        }
        records += files[index].tests.size();
    }
    return records;
}

template <class Work>
double timed(Work&& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: case-file-read-bench DIR [ROUNDS]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 200);
    std::vector<fs::path> names;
    if (cpuprobe::listTestFiles(folder, names) || names.empty())
    {
        std::fprintf(stderr, "case-file-read-bench: no test files in %s\n", folder.c_str());
        return 2;
    }
    std::vector<fs::path> paths;
    paths.reserve(names.size());
    for (const fs::path& name : names)
    {
        paths.push_back(folder / name);
    }
    // The same structs for both, kept from round to round as a caller would
    // keep a TestFile per file.
    std::vector<cpuprobe::TestFile> library(paths.size());
    std::vector<cpuprobe::TestFile> floor(paths.size());
    std::size_t records = 0;
    std::size_t bytes = 0;
    std::vector<double> libraryTimes;
    std::vector<double> floorTimes;
    std::vector<double> readTimes;
    libraryTimes.reserve(static_cast<std::size_t>(rounds));
    floorTimes.reserve(static_cast<std::size_t>(rounds));
    readTimes.reserve(static_cast<std::size_t>(rounds));
    for (int round = 0; round < rounds; ++round)
    {
        libraryTimes.push_back(timed([&] { records = readWithLibrary(paths, library); }));
        floorTimes.push_back(timed([&] { readAndDecode(paths, floor); }));
        readTimes.push_back(timed([&] { bytes = readOnly(paths); }));
    }
    const double ratio = median(libraryTimes) / median(floorTimes);
    std::printf("readTestFile: %zu files, %zu records, %zu bytes; median of %d rounds, interleaved\n", paths.size(),
                records, bytes, rounds);
    std::printf("  readTestFile              %9.1f us\n", median(libraryTimes));
    std::printf("  plain read + decode       %9.1f us (baseline)\n", median(floorTimes));
    std::printf("  plain read alone          %9.1f us\n", median(readTimes));
    std::printf("  ratio                     %9.2f (aim: at most %.2f)\n", ratio, aim);
    if (ratio > aim)
    {
        std::printf("readTestFile benchmark: the aim was missed\n");
        return 1;
    }
    return 0;
}
