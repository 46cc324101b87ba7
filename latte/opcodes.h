// Opcode tables of the GPU microcode: names of CF, export, ALU-clause and fetch
// instructions, and the ALU opcode entries, all looked up by opcode number.
#pragma once

#include <cstdint>
#include <map>

namespace latte
{

// What an ALU opcode may run on and what its operands are.
enum AluOpcodeFlags : uint32_t
{
    Vector = 1,         // may execute on a vector unit (x, y, z, w)
    Transcendental = 2, // may execute on the t unit
    Reduction = 4,      // spans several vector slots
    PredSet = 8,        // sets the predicate
    IntIn = 16,         // sources are signed integers
    IntOut = 32,        // result is a signed integer
    UintIn = 64,        // sources are unsigned integers
    UintOut = 128,      // result is an unsigned integer
};

struct AluOpcodeInfo
{
    uint32_t id = 0;      // opcode number, equal to the table key
    uint32_t numSrcs = 0; // source operands, 0 to 3
    uint32_t flags = 0;   // set of AluOpcodeFlags
    const char* name = nullptr;
};

using NameTable = std::map<uint32_t, const char*>;
using AluOpcodeTable = std::map<uint32_t, AluOpcodeInfo>;

// The tables as the instruction set lists them; numbers without an entry are absent.
extern const NameTable cfNames;         // plain CF instructions, CF_INST 0-29
extern const NameTable exportNames;     // export and memory-write CF instructions, 32-40 and 58
extern const NameTable aluCfNames;      // ALU clause CF instructions, 8-15
extern const NameTable texNames;        // fetch instructions, TEX_INST 0-31
extern const AluOpcodeTable op2Opcodes; // two-source form, 0-92 and 96-126
extern const AluOpcodeTable op3Opcodes; // three-source form, 4-26 and 28-30

// The name of `id` in `table`, or null when the number has no entry.
const char* findName(const NameTable& table, uint32_t id);

// The entry of an OP2 or OP3 opcode number. A number without an entry yields an
// entry with 0 sources, no flags and the name "__UNK_OP2(n)__" or "__UNK_OP3(n)__";
// every returned entry, and its name, lives until the program exits.
const AluOpcodeInfo& findOp2Opcode(uint32_t id);
const AluOpcodeInfo& findOp3Opcode(uint32_t id);

// The entry of the ALU instruction whose second word is `word1`: the form is
// OP3 when any of bits 15-17 is set, OP2 otherwise.
const AluOpcodeInfo& findAluOpcode(uint32_t word1);

} // namespace latte
