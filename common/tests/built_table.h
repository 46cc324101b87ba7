// The library's table, as the tests name it.
#pragma once

#include "common/instruction_table.h"

inline const cpuprobe::InstructionTable& builtTable()
{
    return cpuprobe::instructionTable();
}

inline const cpuprobe::InstructionInfo& tableRow(cpuprobe::InstructionID id)
{
    return builtTable().row(id);
}
