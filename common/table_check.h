// The table's own check, for the tools that print its verdict at start-up
// and for its tests. Not installed.
#pragma once

#include "common/instruction_table.h"

#include <string>

namespace cpuprobe
{

// What the decode tree and the generator rely on: every row in id order with opcd
// as its first condition, and every condition on a bit field with a value that
// fits it. Empty when all holds, else one line naming the first row that breaks it.
// A table that fails it gets no decode tree: every word then decodes to no row.
std::string findTableFault(const InstructionTable& table);

} // namespace cpuprobe
