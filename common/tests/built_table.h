// Builds the process-wide table and decode tree once for the whole test binary.
#pragma once

#include "common/instruction_table.h"

inline const cpuprobe::InstructionTable& builtTable()
{
    static const bool built = []
    {
        cpuprobe::buildInstructionTable();
        cpuprobe::buildDecodeTree();
        return true;
    }();
    (void)built;
    return cpuprobe::instructionTable;
}

inline const cpuprobe::InstructionInfo& tableRow(cpuprobe::InstructionID id)
{
    return builtTable().row(id);
}
