// The process-wide table of the CPU instructions the tools know: one row per
// instruction with its encoding and operand lists, and the simplified mnemonics.
#pragma once

#include "decode_tree.h"
#include "instruction_field.h"
#include "instruction_id.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cpuprobe
{

// One condition on an instruction word: field == value, or, when otherField is
// set, field == otherField.
struct InstructionOpcode
{
    InstructionField field = InstructionField::invalid;
    InstructionField otherField = InstructionField::invalid;
    uint32_t value = 0;
};

struct InstructionInfo
{
    InstructionID id = InstructionID::add;
    std::string name;
    std::string fullname;
    // opcd first, then the extended opcode, then pinned bits by first bit.
    std::vector<InstructionOpcode> opcodes;
    // The order of read and write is significant: the generator numbers
    // registers and nests its value loops in it.
    std::vector<InstructionField> read;
    std::vector<InstructionField> write;
    std::vector<InstructionField> flags;
};

struct InstructionAlias
{
    std::string name;
    InstructionID id = InstructionID::add;
    std::vector<InstructionOpcode> opcodes;
};

struct InstructionTable
{
    std::vector<InstructionInfo> rows; // indexed by InstructionID
    std::vector<InstructionAlias> aliases;
    DecodeNode decodeRoot;

    const InstructionInfo& row(InstructionID id) const { return rows[static_cast<uint32_t>(id)]; }
};

// Built once at start-up and only read afterwards.
extern InstructionTable instructionTable;

// Appends the rows and aliases and checks them with findTableFault: returns its
// line, empty when the table holds. A program must not build the decode tree
// or use the table after a fault. Call once.
std::string buildInstructionTable();

// What the decode tree and the generator rely on: every row in id order with opcd
// as its first condition, and every condition on a bit field with a value that
// fits it. Empty when all holds, else one line naming the first row that breaks it.
std::string findTableFault(const InstructionTable& table);

// The word with every opcode condition of the row applied and all other bits zero.
uint32_t baseWord(const InstructionInfo& row);

} // namespace cpuprobe
