// Arranges the table's rows into a tree keyed by their opcode conditions.
#include "common/decode_tree.h"

#include "common/table_check.h"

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

DecodeNode buildDecodeTree(const InstructionTable& table)
{
    DecodeNode root;
    for (const InstructionInfo& row : table.rows)
    {
        DecodeNode* node = &root;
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
    return root;
}

const DecodeNode& decodeTree()
{
    // The tree indexes its children by condition values: a table whose values
    // do not fit their fields gets none rather than a write out of bounds.
    static const DecodeNode root =
        findTableFault(instructionTable()).empty() ? buildDecodeTree(instructionTable()) : DecodeNode{};
    return root;
}

} // namespace cpuprobe
