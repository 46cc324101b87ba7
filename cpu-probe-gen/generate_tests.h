// Enumerates the test cases of one instruction over the value pools and writes
// them as the instruction's test file.
#pragma once

#include "common/case_file.h"
#include "common/instruction_table.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

inline constexpr const char* defaultOutputDirectory = "tests/cpu/input";

// The directory, "/" and the row's name; by default under tests/cpu/input,
// relative to the working directory.
std::string testFilePath(const cpuprobe::InstructionInfo& row, const std::string& directory = defaultOutputDirectory);

// Replaces the contents of file with every case of the row, in file order. The
// storage is kept, so one TestFile can serve instruction after instruction.
// False, with file empty, when the row reads more general or floating-point
// sources than a case has registers for.
bool buildTests(const cpuprobe::InstructionInfo& row, cpuprobe::TestFile& file);

// One test file's bytes. The storage grows to the largest file and is kept, so
// one image can serve instruction after instruction without clearing.
struct FileImage
{
    std::unique_ptr<uint8_t[]> storage;
    std::size_t capacity = 0;
    std::size_t size = 0;

    std::span<const uint8_t> bytes() const { return {storage.get(), size}; }
};

// The row's test file as saveTestFile would write it, encoded straight from the
// enumeration into image; false, with image empty, where buildTests fails.
bool encodeTests(const cpuprobe::InstructionInfo& row, FileImage& image);

// Encodes the row's cases into image and puts them at testFilePath(row, directory) with
// replaceFile. Returns the error as one line, empty on success: the archive's
// short-write line for a file that could not be created or written (the same as
// a stream archive would give), "Failed to flush output stream!" when closing
// it failed, and a line of its own when the finished file could not take its name.
std::string generateTests(const cpuprobe::InstructionInfo& row, FileImage& image,
                          const std::string& directory = defaultOutputDirectory);
