// A multi-way tree over the instruction table, keyed by the fields of each row's
// opcode conditions: following a row's conditions from the root reaches its slot.
// Not installed: a consumer decodes with findRow and decodeWord (decode_word.h).
#pragma once

#include "common/instruction_table.h"

#include <cstdint>
#include <vector>

namespace cpuprobe
{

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

// The tree over a table that findTableFault passes.
DecodeNode buildDecodeTree(const InstructionTable& table);

// The tree over instructionTable(), built with it on first use and only read
// afterwards; empty (no row found for any word) if the table has a fault.
const DecodeNode& decodeTree();

// findRow (decode_word.h) over a given tree.
const InstructionInfo* findRow(const DecodeNode& root, uint32_t word);

} // namespace cpuprobe
