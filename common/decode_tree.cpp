// Arranges the table's rows into a tree keyed by their opcode conditions.
#include "common/decode_tree.h"

#include "common/instruction_table.h"

namespace cpuprobe
{

namespace
{

DecodeEntry& findOrAddEntry(DecodeNode& node, InstructionField field)
{
    for (DecodeEntry& entry : node.entries)
    {
        if (entry.field == field)
        {
            return entry;
        }
    }
    DecodeEntry& entry = node.entries.emplace_back();
    entry.field = field;
    entry.children.resize(size_t{1} << fieldWidth(field));
    return entry;
}

} // namespace

void buildDecodeTree()
{
    for (const InstructionInfo& row : instructionTable.rows)
    {
        DecodeNode* node = &instructionTable.decodeRoot;
        for (size_t index = 0; index < row.opcodes.size(); ++index)
        {
            const InstructionOpcode& condition = row.opcodes[index];
            // Every condition's value fits its field, so it indexes the children directly.
            DecodeNode& child = findOrAddEntry(*node, condition.field).children[condition.value];
            if (index + 1 == row.opcodes.size())
            {
                child.row = &row;
            }
            node = &child;
        }
    }
}

} // namespace cpuprobe
