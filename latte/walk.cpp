// The ALU group rules, the fetch reader and the unit allocator.
#include "latte/walk.h"

#include "latte/opcodes.h"

#include <algorithm>

namespace latte
{

// Decodes ALU and fetch clauses through bounds-checked reads of a program. A clause walk calls
// findAluGroup for a group's extent, then needs the group's literal count to know where the next
// group starts. Unit allocation depends on earlier calls: each one marks its unit in the caller's
// set, so a group's instructions must be passed in slot order. clauseSlotCount makes its own pass
// over the CF slots and reads no clause contents.
bool findAluGroup(const Program& program, const AluClause& clause, uint32_t offset, AluGroup& group)
{
    const uint64_t first = clause.addr + offset;
    if (!program.hasSlot(first))
    {
        return false;
    }
    uint32_t size = 0;
    while (size < 5 && program.hasSlot(first + size))
    {
        const Slot instruction = readSlot(program, first + size);
        ++size;
        if (alu0::last(instruction.word0) != 0)
        {
            break;
        }
    }
    // Literals follow the last instruction directly. If the program's end cut the group short,
    // this slot lies outside and its words read as 0.
    group = AluGroup{offset, first, size, first + size};
    return true;
}

namespace
{

uint32_t sourceLiteralCount(const SourceFields& source, uint32_t word)
{
    // Literal words are indexed by channel, so selecting z (2) needs three words even if x and y
    // go unused.
    return classifySelector(source.sel(word)).kind == OperandKind::Literal ? source.chan(word) + 1 : 0;
}

} // namespace

uint32_t instructionLiteralCount(const Slot& instruction)
{
    uint32_t count =
        std::max(sourceLiteralCount(alu0::src0, instruction.word0), sourceLiteralCount(alu0::src1, instruction.word0));
    if (isOp3(instruction.word1))
    {
        count = std::max(count, sourceLiteralCount(op3::src2, instruction.word1));
    }
    return count;
}

uint32_t groupLiteralCount(const Program& program, const AluGroup& group)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < group.size; ++i)
    {
        // The instructions share one set of literals, hence the maximum and not the sum: one
        // reading x and another reading w need 4 words.
        count = std::max(count, instructionLiteralCount(readSlot(program, group.slot + i)));
    }
    return count;
}

bool readFetch(const Program& program, const FetchClause& clause, uint32_t index, FetchWords& words)
{
    // A fetch takes two slots, four words: index 1 in a clause at slot 5 starts at word 14.
    // Widening the index keeps the product from wrapping.
    const uint64_t first = (clause.addr + 2 * uint64_t(index)) * 2;
    if (first + 2 >= program.wordCount)
    {
        return false;
    }
    words = FetchWords{program.word(first), program.word(first + 1), program.word(first + 2)};
    return true;
}

uint32_t allocateAluUnit(AluUnitSet& unitsUsed, const Slot& instruction)
{
    return allocateAluUnit(unitsUsed, alu1::dstChan(instruction.word1), findAluOpcode(instruction.word1).flags);
}

uint32_t allocateAluUnit(AluUnitSet& unitsUsed, uint32_t chan, uint32_t flags)
{
    const bool vector = hasFlag(flags, AluOpcodeFlags::Vector);
    const bool transcendental = hasFlag(flags, AluOpcodeFlags::Transcendental);
    const auto t = static_cast<uint32_t>(AluUnit::T);
    uint32_t unit = t;
    if (vector && !transcendental)
    {
        // A vector-only opcode gets its channel's unit even when that is already taken.
        unit = chan;
    }
    else if (transcendental && !vector)
    {
        unit = t;
    }
    else
    {
        // Reached with both flags or neither, so an opcode missing from the table (flags 0) may
        // also move to t.
        unit = unitsUsed[chan] ? t : chan;
    }
    unitsUsed[unit] = true;
    return unit;
}

uint64_t clauseSlotCount(const Program& program)
{
    const uint64_t slots = program.wordCount / 2;
    // Testing addr first keeps the unsigned subtraction from wrapping. With 9 slots, addr 7 and
    // count 128 give 2.
    const auto inside = [slots](uint64_t addr, uint64_t count)
    { return addr < slots ? std::min(count, slots - addr) : 0; };
    uint64_t total = 0;
    walkCf(program,
           [&](uint64_t, const Slot& cf)
           {
               switch (cfKind(cf.word1))
               {
               case CfKind::AluClause:
               {
                   const AluClause clause = aluClause(cf);
                   total += inside(clause.addr, uint64_t(clause.count) + 1);
                   break;
               }
               case CfKind::ControlFlow:
                   if (const CfInstInfo* info = findCfInst(cf1::cfInst(cf.word1));
                       info != nullptr &&
                       (info->operands == CfOperands::TexClause || info->operands == CfOperands::VertexClause))
                   {
                       const FetchClause clause = fetchClause(cf);
                       total += inside(clause.addr, 2 * (uint64_t(clause.count) + 1));
                   }
                   break;
               case CfKind::Export:
                   break;
               }
           });
    return total;
}

} // namespace latte
