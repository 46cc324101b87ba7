// Walking a shader program: the CF slots in address order, the instruction
// groups of an ALU clause with their literals, the fetch instructions of a
// fetch clause, and the ALU unit of each instruction. Nothing here reads
// outside the program, whatever its addresses and counts say.
#pragma once

#include "latte/microcode.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace latte
{

// A read-only view of a program: little-endian 32-bit words, of which only the
// whole ones count. Slot n is words 2n and 2n+1.
struct Program
{
    const uint8_t* bytes = nullptr;
    uint64_t wordCount = 0;

    Program() = default;
    Program(const uint8_t* data, size_t size) : bytes(data), wordCount(size / 4) {}

    // Word `index`, or 0 when it lies outside the program.
    uint32_t word(uint64_t index) const
    {
        if (index >= wordCount)
        {
            return 0;
        }
        const uint8_t* p = bytes + index * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    // Whether both words of slot `slot` lie inside the program.
    bool hasSlot(uint64_t slot) const { return slot < wordCount / 2; }
};

struct Slot
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
};

inline Slot readSlot(const Program& program, uint64_t slot)
{
    return Slot{program.word(slot * 2), program.word(slot * 2 + 1)};
}

// Whether the CF instruction in this slot is the last one of the program: only
// plain and export instructions carry END_OF_PROGRAM.
inline bool endsProgram(const Slot& cf)
{
    const CfKind kind = cfKind(cf.word1);
    return (kind == CfKind::ControlFlow || kind == CfKind::Export) && cf1::endOfProgram(cf.word1) != 0;
}

// Visits every whole CF slot in address order, `visit(slotIndex, slot)`, up to
// and including the first one that ends the program. Jumps are not followed.
template <typename Visit>
void walkCf(const Program& program, Visit&& visit)
{
    for (uint64_t index = 0; program.hasSlot(index); ++index)
    {
        const Slot cf = readSlot(program, index);
        visit(index, cf);
        if (endsProgram(cf))
        {
            break;
        }
    }
}

// An ALU clause as its CF instruction gives it.
struct AluClause
{
    uint64_t addr = 0;  // first slot
    uint32_t count = 0; // slots minus 1
};

inline AluClause aluClause(const Slot& cf)
{
    return AluClause{aluCf0::addr(cf.word0), aluCf1::count(cf.word1)};
}

// One instruction group of an ALU clause.
struct AluGroup
{
    uint32_t offset = 0;      // first slot, counted from the clause start
    uint64_t slot = 0;        // first slot, counted from the program start
    uint32_t size = 0;        // instruction slots, 1 to 5
    uint64_t literalSlot = 0; // first literal slot, counted from the program start
};

// The group that starts `offset` slots into the clause: up to and including the
// first slot with LAST set, at most 5 slots, and never past the program's last
// whole slot. False when its first slot lies outside the program.
bool findAluGroup(const Program& program, const AluClause& clause, uint32_t offset, AluGroup& group);

// The literal words one instruction needs: the largest channel + 1 of its
// sources that select a literal, 0 when none does. Sources 0 and 1 always
// count, source 2 only in the OP3 form.
uint32_t instructionLiteralCount(const Slot& instruction);

// The literal words of a whole group: the largest count of its instructions.
uint32_t groupLiteralCount(const Program& program, const AluGroup& group);

// The literal word of `chan` (0 x .. 3 w) of a group; 0 when it lies outside the program.
inline uint32_t literalWord(const Program& program, const AluGroup& group, uint32_t chan)
{
    return program.word(group.literalSlot * 2 + chan);
}

// Where the next group starts, counted from the clause start, after a group
// that needs `literalCount` literal words (1 or 2 take one slot, 3 or 4 two).
inline uint32_t nextAluGroupOffset(const AluGroup& group, uint32_t literalCount)
{
    return group.offset + group.size + (literalCount + 1) / 2;
}

// Whether a group at `offset` still belongs to the clause.
inline bool inAluClause(const AluClause& clause, uint32_t offset)
{
    return offset <= clause.count;
}

// The units of one group already taken: x, y, z, w, t. Cleared per group by the caller.
using AluUnitSet = std::array<bool, 5>;

// The unit that runs `instruction` (an AluUnit number), marked in `unitsUsed`.
uint32_t allocateAluUnit(AluUnitSet& unitsUsed, const Slot& instruction);

// The same of an instruction that writes channel `dstChan` and whose opcode
// has the AluOpcodeFlags `flags`.
uint32_t allocateAluUnit(AluUnitSet& unitsUsed, uint32_t dstChan, uint32_t flags);

// Visits the groups of an ALU clause in order, `visit(group)`, which returns
// the group's literal count (as groupLiteralCount counts it): the next group
// starts after those literals.
template <typename Visit>
void walkAluClause(const Program& program, const AluClause& clause, Visit&& visit)
{
    AluGroup group;
    for (uint32_t offset = 0; inAluClause(clause, offset) && findAluGroup(program, clause, offset, group);)
    {
        const uint32_t literals = visit(group);
        offset = nextAluGroupOffset(group, literals);
    }
}

// A fetch clause as its CF instruction gives it.
struct FetchClause
{
    uint64_t addr = 0;  // first slot
    uint32_t count = 0; // instructions minus 1, 0 to 7
};

inline FetchClause fetchClause(const Slot& cf)
{
    return FetchClause{cf0::addr(cf.word0), cf1::count(cf.word1)};
}

// The three words of a fetch instruction that are read.
struct FetchWords
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// Fetch instruction `index` of the clause (at slot addr + 2 * index). False,
// leaving `words` alone, unless its words 0 to 2 all lie inside the program.
bool readFetch(const Program& program, const FetchClause& clause, uint32_t index, FetchWords& words);

// The instruction slots that the clauses of the CF walk cover, counted only
// where they lie inside the program. Several CF instructions may name the same
// clause, so a small program can list far more instructions than it holds;
// callers use this to refuse a program whose listing would not fit in memory.
uint64_t clauseSlotCount(const Program& program);

} // namespace latte
