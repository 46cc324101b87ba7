// Enumerates the test cases of one instruction over the value pools and writes
// them as the instruction's test file.
#pragma once

#include "common/instruction_table.h"
#include "common/test_file.h"

#include <string>

// "tests/cpu/input/" followed by the row's name, relative to the working directory.
std::string testFilePath(const InstructionInfo& row);

// Every case of the row, in file order.
TestFile buildTests(const InstructionInfo& row);

// Writes buildTests(row) to testFilePath(row). A short write raises the archive's
// cereal::Exception; returns false when the written bytes could not be flushed
// to the file (a full disk shows only then).
bool generateTests(const InstructionInfo& row);
