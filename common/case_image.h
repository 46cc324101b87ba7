// A test file's bytes in memory, for writers that encode records as they
// make them (the generator) and for the tools' tests and fuzz targets. Not
// installed: a consumer writes a TestFile with writeTestFile.
#pragma once

#include "case_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cpuprobe
{

// A record on disk: instr, then input and output as xer, cr, aux1, aux2,
// gpr[0..3], fpr[0..3], every number little-endian. Doubles travel as their
// 64 raw bits so that -0.0 and every NaN payload survive. The file is the
// record count (testCountSize bytes), then the records.
inline constexpr std::size_t testCountSize = 8;
inline constexpr std::size_t testCaseSize = 132;

// Each writes at out and returns the end of what it wrote.
uint8_t* encodeTestCount(uint64_t count, uint8_t* out);
uint8_t* encodeTestCase(const TestCase& test, uint8_t* out);
// Reads one record at in; returns the end of it.
const uint8_t* decodeTestCase(const uint8_t* in, TestCase& test);

// The image of one test file. Its storage grows to the largest file and is
// kept, so that one image can serve file after file without clearing.
class TestFileImage
{
public:
    // Starts the image of a file of `count` records; append then adds them,
    // and bytes() is a whole file once all `count` are in.
    void start(std::size_t count);
    // Records past the count given to start are dropped.
    void append(const TestCase& test)
    {
        if (static_cast<std::size_t>(limit - end) >= testCaseSize)
        {
            end = encodeTestCase(test, end);
        }
    }

    std::span<const uint8_t> bytes() const { return {storage.get(), static_cast<std::size_t>(end - storage.get())}; }

private:
    std::unique_ptr<uint8_t[]> storage;
    std::size_t capacity = 0;
    uint8_t* end = nullptr;
    uint8_t* limit = nullptr;
};

// writeTestFile for a file already encoded.
WriteResult writeTestFile(const std::filesystem::path& path, const TestFileImage& image, Durability durability);

} // namespace cpuprobe
