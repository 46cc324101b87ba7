// The decode walk and the operand list of a decoded word.
#include "cpu-probe-show/decode_word.h"

#include <algorithm>
#include <cstddef>

namespace
{

// Turns an instruction word into its table row, its mnemonic with suffixes and its operand list.
// findRow descends the decode tree along every entry of a node and keeps the row found deepest.
// decodeWord then reads the flags and fields listed by that row out of the same word. With no
// matching row the pointer stays null, and decodeWord returns before it reads any list.
struct Match
{
    const InstructionInfo* row = nullptr;
    std::size_t depth = 0;
};

// The tree is as deep as the longest condition list (seven), so the recursion is shallow.
void walk(const DecodeNode& node, uint32_t word, std::size_t depth, Match& best)
{
    // Only a greater depth replaces a row, so on a tie the first one visited stays. The null test
    // admits a row at the root, whose depth 0 is not above the initial 0.
    if (node.row != nullptr && (best.row == nullptr || depth > best.depth))
    {
        best = {node.row, depth};
    }
    for (const DecodeEntry& entry : node.entries)
    {
        // The field's value is the index, so children needs an entry for each value the field can
        // hold.
        walk(entry.children[readField(word, entry.field)], word, depth + 1, best);
    }
}

// Option bits that show as mnemonic suffixes instead of operands, in suffix order.
struct Suffix
{
    InstructionField field;
    const char* text;
};
constexpr Suffix suffixes[] = {
    {InstructionField::oe, "o"}, {InstructionField::lk, "l"},  {InstructionField::aa, "a"},
    {InstructionField::rc, "."}, {InstructionField::frc, "."},
};

bool isSuffix(InstructionField field)
{
    return std::ranges::any_of(suffixes, [field](const Suffix& suffix) { return suffix.field == field; });
}

bool contains(const std::vector<InstructionField>& fields, InstructionField field)
{
    return std::ranges::find(fields, field) != fields.end();
}

} // namespace

const InstructionInfo* findRow(uint32_t word)
{
    return findRow(instructionTable.decodeRoot, word);
}

const InstructionInfo* findRow(const DecodeNode& root, uint32_t word)
{
    Match best;
    walk(root, word, 0, best);
    return best.row;
}

DecodedWord decodeWord(uint32_t word)
{
    DecodedWord decoded;
    decoded.row = findRow(word);
    if (decoded.row == nullptr)
    {
        return decoded;
    }
    const InstructionInfo& row = *decoded.row;
    decoded.mnemonic = row.name;
    for (const Suffix& suffix : suffixes)
    {
        // The row must list the flag, as other instructions may use the same bits differently.
        // With oe and rc listed and set, the name gains "o.".
        if (contains(row.flags, suffix.field) && readField(word, suffix.field) != 0)
        {
            decoded.mnemonic += suffix.text;
        }
    }
    std::vector<InstructionField> seen;
    for (const std::vector<InstructionField>* list : {&row.write, &row.read, &row.flags})
    {
        for (InstructionField field : *list)
        {
            // A field both written and read shows once, at its first place: write {x} and read {y,
            // x} give x, y.
            if (!isBitField(field) || isSuffix(field) || contains(seen, field))
            {
                continue;
            }
            seen.push_back(field);
            decoded.operands.push_back({field, readField(word, field)});
        }
    }
    return decoded;
}
