// The table of the CPU instructions the tools know: one row per instruction
// with its encoding and operand lists, and the simplified mnemonics.
#pragma once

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

    const InstructionInfo& row(InstructionID id) const { return rows[static_cast<uint32_t>(id)]; }
};

// The one table, built on first use, safely from any thread, and only read
// afterwards; it lives until the program ends. No set-up call is needed.
const InstructionTable& instructionTable();

// The word with every opcode condition of the row applied and all other bits zero.
uint32_t baseWord(const InstructionInfo& row);

} // namespace cpuprobe
