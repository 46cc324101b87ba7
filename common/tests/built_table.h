// Builds the process-wide table and decode tree once for the whole test binary.
#pragma once

#include "common/instruction_table.h"

inline const InstructionTable& builtTable()
{
    static const bool built = []
    {
        buildInstructionTable();
        buildDecodeTree();
        return true;
    }();
    (void)built;
    return instructionTable;
}

inline const InstructionInfo& tableRow(InstructionID id)
{
    return builtTable().row(id);
}
