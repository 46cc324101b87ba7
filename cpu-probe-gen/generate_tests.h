// Enumerates the test cases of one instruction over the value pools and writes
// them as the instruction's test file.
#pragma once

#include "common/instruction_table.h"
#include "common/test_file.h"

#include <string>

// "tests/cpu/input/" followed by the row's name, relative to the working directory.
std::string testFilePath(const InstructionInfo& row);

// Replaces the contents of file with every case of the row, in file order. The
// storage is kept, so one TestFile can serve instruction after instruction.
// False, with file empty, when the row reads more general or floating-point
// sources than a case has registers for.
bool buildTests(const InstructionInfo& row, TestFile& file);

// Builds the row's cases into file and writes them to testFilePath(row). A short
// write raises the archive's cereal::Exception; otherwise returns the error as
// one line, empty on success (a full disk may show only at the flush).
std::string generateTests(const InstructionInfo& row, TestFile& file);
