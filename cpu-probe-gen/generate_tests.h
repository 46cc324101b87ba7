// Enumerates the test cases of one instruction over the value pools and writes
// them as the instruction's test file.
#pragma once

#include "common/case_file.h"
#include "common/case_image.h"
#include "common/instruction_table.h"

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

// The row's test file, encoded straight from the enumeration into image;
// false, with image empty, where buildTests fails.
bool encodeTests(const cpuprobe::InstructionInfo& row, cpuprobe::TestFileImage& image);

// Encodes the row's cases into image and writes them to testFilePath(row,
// directory) with the library's writer, without waiting for the disk: a lost
// file is made again by the next run. Returns the error as one line, empty on
// success: the binary archive's short-write line for a file that could not be
// created or written ("Failed to write 8 bytes to output stream! Wrote 0"
// when it did not open), "Failed to flush output stream!" when closing it
// failed, and a line of its own when the finished file could not take its
// name.
std::string generateTests(const cpuprobe::InstructionInfo& row, cpuprobe::TestFileImage& image,
                          const std::string& directory = defaultOutputDirectory);

// A write's failure as generateTests words it, empty for a write that succeeded.
std::string writeFailureLine(const cpuprobe::WriteResult& result);
