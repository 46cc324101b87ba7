// The test records shared by the generator and the server, and their file layout:
// an 8-byte record count, then 132-byte records, all little-endian, no header.
// Part of the installed library: every failure comes back as a value.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cpuprobe
{

// The archive writes the record count in host order, and the files are little-endian.
static_assert(std::endian::native == std::endian::little, "test files are little-endian");

struct RegisterState
{
    uint32_t xer = 0;
    uint32_t cr = 0;
    uint32_t aux1 = 0;
    uint32_t aux2 = 0;
    std::array<uint32_t, 4> gpr{}; // r3..r6
    std::array<double, 4> fpr{};   // f1..f4

    // Bit for bit: a NaN equals the same NaN, and -0.0 differs from +0.0.
    friend bool operator==(const RegisterState& a, const RegisterState& b)
    {
        for (std::size_t index = 0; index < a.fpr.size(); ++index)
        {
            if (std::bit_cast<uint64_t>(a.fpr[index]) != std::bit_cast<uint64_t>(b.fpr[index]))
            {
                return false;
            }
        }
        return a.xer == b.xer && a.cr == b.cr && a.aux1 == b.aux1 && a.aux2 == b.aux2 && a.gpr == b.gpr;
    }
};

struct TestCase
{
    uint32_t instr = 0;
    RegisterState input;
    RegisterState output;
};

struct TestFile
{
    std::vector<TestCase> tests;
};

// A record on disk: instr, then input and output as xer, cr, aux1, aux2, gpr[0..3],
// fpr[0..3], every number little-endian. Doubles travel as their 64 raw bits so
// that -0.0 and every NaN payload survive.
inline constexpr std::size_t testCaseSize = 132;
using TestCaseBytes = std::array<uint8_t, testCaseSize>;

TestCaseBytes encodeTestCase(const TestCase& test);
TestCase decodeTestCase(const TestCaseBytes& bytes);

// The file image in place, for writers that hold the whole file in one buffer:
// the count (testCountSize bytes) at the start, then testCaseSize bytes per
// record. Each writes at out and returns the end of what it wrote.
inline constexpr std::size_t testCountSize = 8;
uint8_t* encodeTestCount(uint64_t count, uint8_t* out);
uint8_t* encodeTestCase(const TestCase& test, uint8_t* out);

// The one reader of test files on disk, for every tool: the whole file or
// false with the reason in one line, such as "truncated after 3 whole
// records: Failed to read 132 bytes from input stream! Read 40" or
// "unexpected bytes after 1 record (2 of 142 bytes)". A file is its records
// and nothing after them. On failure `file` is left empty.
bool readTestFile(const std::filesystem::path& path, TestFile& file, std::string& error);

// The one writer of whole test and result files: the file goes under a
// temporary name beside path and is renamed over it once complete, so that a
// reader sees the old file or the new one, never a part. False, with the
// reason in one line (the system's, such as "No such file or directory"),
// when it could not be written; an earlier file at path then stays as it was.
bool writeTestFile(const std::filesystem::path& path, const TestFile& file, std::string& error);

} // namespace cpuprobe
