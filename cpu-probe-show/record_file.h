// Listing test and result files with every failure turned into a one-line
// message; readTestFile (common/case_file.h) reads each one.
#pragma once

#include "common/case_file.h"

#include <filesystem>
#include <string>
#include <vector>

// The test files of a directory by the library's one listing rule
// (listTestFiles: regular files, hidden names skipped), sorted by byte value.
bool listRecordFiles(const std::filesystem::path& directory, std::vector<std::string>& names, std::string& error);

// A result file has some record whose output state is not all zero bits; the
// generator leaves every output zero.
bool hasResults(const cpuprobe::TestFile& file);
