// The test records shared by the generator and the server, and their file layout:
// an 8-byte record count, then 132-byte records, all little-endian, no header.
#pragma once

#include <array>
#include <bit>
#include <cereal/archives/binary.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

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

// A record goes through the archive as one 132-byte block rather than 25 small writes.
void save(cereal::BinaryOutputArchive& archive, const TestCase& test);
void load(cereal::BinaryInputArchive& archive, TestCase& test);

// The count, then all records in one block. Loading reads record by record, so a
// damaged count ends in a short read instead of a huge allocation.
void save(cereal::BinaryOutputArchive& archive, const TestFile& file);
void load(cereal::BinaryInputArchive& archive, TestFile& file);

// Both throw cereal::Exception on a short write or read; a stream that failed
// to open fails on the first 8 bytes.
void saveTestFile(std::ostream& stream, const TestFile& file);
void loadTestFile(std::istream& stream, TestFile& file);

// The one reader of test files on disk, for every tool: the whole file or
// false with the reason in one line, such as "truncated after 3 whole
// records: Failed to read 132 bytes from input stream! Read 40" or
// "unexpected bytes after 1 record (2 of 142 bytes)". A file is its records
// and nothing after them. On failure `file` is left empty.
bool readTestFile(const std::filesystem::path& path, TestFile& file, std::string& error);
