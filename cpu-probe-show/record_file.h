// Reading test and result files with every failure turned into a one-line message.
#pragma once

#include "common/case_file.h"

#include <filesystem>
#include <string>
#include <vector>

// Loads the whole file, or leaves a message such as "truncated after 3 whole
// records: Failed to read 132 bytes from input stream! Read 40" in error. Bytes
// after the last record are an error too. Memory grows with the records that
// are actually in the file, whatever its count claims.
bool readRecordFile(const std::filesystem::path& path, TestFile& file, std::string& error);

// The names of the regular files in a directory, sorted by byte value.
bool listRecordFiles(const std::filesystem::path& directory, std::vector<std::string>& names, std::string& error);

// A result file has some record whose output state is not all zero bits; the
// generator leaves every output zero.
bool hasResults(const TestFile& file);
