// A multi-way tree over the instruction table, keyed by the fields of each row's
// opcode conditions: following a row's conditions from the root reaches its slot.
#pragma once

#include "instruction_field.h"

#include <vector>

namespace cpuprobe
{

struct InstructionInfo;
struct DecodeNode;

struct DecodeEntry
{
    InstructionField field = InstructionField::invalid;
    // Exactly 2^width children; the child at index v stands for field value v.
    std::vector<DecodeNode> children;
};

struct DecodeNode
{
    // Points into the table's rows, which outlive the tree; never owned.
    const InstructionInfo* row = nullptr;
    // In the order in which rows first needed them.
    std::vector<DecodeEntry> entries;
};

// Fills the root of the process-wide table; call once, right after buildInstructionTable().
void buildDecodeTree();

} // namespace cpuprobe
