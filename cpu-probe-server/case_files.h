// The test set the server walks: every test file of the input directory,
// loaded once at start-up, then shared by every session and only read.
#pragma once

#include "common/case_file.h"

#include <string>
#include <vector>

// Set from the command line before loadTests, and only read afterwards.
inline std::string inputDirectory = "tests/cpu/input";
inline std::string resultDirectory = "tests/cpu/wiiu";

struct TestFileEntry
{
    std::string fileName; // without directory; the result file has the same name
    cpuprobe::TestFile cases;
};

extern std::vector<TestFileEntry> testFiles;

// Creates the result directory and removes from it, with one line, the
// temporaries of writers that are no longer running; then loads the test
// files of the input directory (listTestFiles) in the byte order of their
// names. A file that cannot be read, or
// that holds anything after its last record, is skipped with one line; a
// missing input directory gives no tests. False, with one line, only when the
// result directory cannot be created.
bool loadTests();
