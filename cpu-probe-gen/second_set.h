// The second set of tests: where emulators' cores go wrong. Floating point
// under every rounding mode, NI and each exception enable; a destination that
// is also a source, and two sources in one register; the (rA|0) forms; and the
// user-mode rows of the table that the first set leaves out. The first set's
// 83 files are not touched by any of it.
#pragma once

#include "common/case_file.h"
#include "common/instruction_id.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

inline constexpr const char* secondSetDirectory = "tests/cpu/edges";

// One file of the second set: its name (a row's name, "-", what it varies,
// so that no name equals one of the first set's) and its cases.
struct SecondSetFile
{
    std::string name;
    cpuprobe::InstructionID row;
    std::function<void(cpuprobe::TestFile& file)> build;
};

// Every file of the second set, in the order they are written.
std::span<const SecondSetFile> secondSetFiles();

// The file of that name, or null.
const SecondSetFile* findSecondSetFile(std::string_view name);

// Why the row of that name has no file in either set ("loads and stores: ..."),
// or empty when it has one or no row has that name.
std::string_view whyNotCovered(std::string_view rowName);

// The FPSCR words a floating-point case of the second set starts with, in
// aux1: each rounding mode, NI, and each exception enable alone.
std::span<const uint32_t> fpscrSettings();
