// Maps an instruction word to its row of the instruction table through the
// decode tree, and names its mnemonic and operand fields. Part of the installed
// library: nothing here prints or fails; an unknown word decodes to no row.
#pragma once

#include "instruction_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cpuprobe
{

struct OperandValue
{
    InstructionField field = InstructionField::invalid;
    uint32_t value = 0; // the raw bits, as the field accessors return them
};

struct DecodedWord
{
    const InstructionInfo* row = nullptr; // null when no row's conditions all hold
    // The row's name with the suffixes its option bits select: "o" (oe), "l" (lk),
    // "a" (aa) and "." (rc or frc), as in "addo.", "bla" or "fadd.".
    std::string mnemonic;
    // The bit fields the row writes, then those it reads, then its other option
    // fields, each once; the suffix bits and the pseudo-fields are left out.
    std::vector<OperandValue> operands;
};

// Walks the tree from the root. At a node every entry is tried, in the order the
// entries were added, each by the child that the word's value of the entry's
// field selects; a node whose row is set is a match, and every match has all of
// its row's conditions met. The match that met the most conditions wins, so a
// row with pinned bits beats one that leaves them free; on a tie the first one
// found wins.
const InstructionInfo* findRow(uint32_t word);

DecodedWord decodeWord(uint32_t word);

// The word as the tools print it: "add. rD=r5 rA=r3 rB=r4", or "(unknown)" when
// no row matches. Register fields carry their register file (r, f, cr),
// displacements and signed immediates are sign-extended, masks and unsigned
// immediates are hex, the rest decimal.
std::string instructionText(uint32_t word);

} // namespace cpuprobe
