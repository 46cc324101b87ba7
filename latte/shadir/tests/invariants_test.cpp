// Random programs, built under the sanitizers: the builder must never read
// outside the program, and the tree must keep its invariants whatever the
// flow instructions say.
#include "latte/shadir/builder.h"

#include "latte/encode.h"
#include "latte/shadir/tests/ir_text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace latte::shadir::test
{
namespace
{
using namespace latte::encode;

// A CF program over slots 0-15 whose flow instructions point into it, and
// random clause words after it.
std::vector<uint8_t> randomProgram(std::mt19937& random)
{
    // Draws from 0 to bound - 1, both included, so bound must be at least 1: a bound of 0 would
    // wrap to the largest uint32_t.
    const auto pick = [&random](uint32_t bound)
    { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random); };
    const uint32_t cfSlots = 16;
    // Between 17 and 64 slots, so at least one clause slot follows the 16 control-flow slots.
    const uint32_t slots = cfSlots + 1 + pick(48);
    ProgramWords program;
    for (uint32_t slot = 0; slot < cfSlots; ++slot)
    {
        switch (pick(6))
        {
        case 0:
            // The address runs from 16 to 15 + slots, past the last slot: with 20 slots it reaches
            // 35 while the program ends at 19. Clauses that start or run beyond the end are thus
            // part of the input.
            program.at(slot,
                       AluCf{.inst = AluCfInst(std::next(aluCfNames.begin(), pick(uint32_t(aluCfNames.size())))->first),
                             .addr = cfSlots + pick(slots),
                             .count = pick(12)});
            break;
        case 1:
            program.at(slot, Cf{.inst = CfInst::Tex, .addr = cfSlots + pick(slots), .count = pick(8)});
            break;
        case 2:
            program.at(slot, Export{.inst = pick(2) == 0 ? ExportInst::Exp : ExportInst::ExpDone,
                                    .type = ExportType(pick(4)),
                                    .arrayBase = pick(70)});
            break;
        // Three of the six draws land here, so about half the slots steer flow. Targets run from 0
        // to 17, so one can lie behind, on the slot itself or just past the control-flow slots.
        default:
        {
            static const CfInst flow[] = {CfInst::LoopStart,    CfInst::LoopEnd,   CfInst::LoopStartDx10,
                                          CfInst::LoopContinue, CfInst::LoopBreak, CfInst::Jump,
                                          CfInst::Else,         CfInst::Pop};
            program.at(slot, Cf{.inst = flow[pick(8)], .addr = pick(cfSlots + 2), .popCount = pick(3)});
            break;
        }
        }
    }
    for (uint32_t slot = cfSlots; slot < slots; ++slot)
    {
        uint32_t word1 = static_cast<uint32_t>(random());
        if (pick(4) == 0)
        {
            // predicates make conditionals
            word1 = (word1 & ~op2::aluInst.place(op2::aluInst.mask())) |
                    op2::aluInst.place(static_cast<uint32_t>(Op2Inst::PredSetgt));
        }
        program.put(slot, {static_cast<uint32_t>(random()), word1});
    }
    std::vector<uint8_t> bytes = program.bytes();
    // Cuts off up to seven bytes, so the program can end in the middle of its last two-word slot.
    bytes.resize(bytes.size() - pick(8));
    return bytes;
}

// Walks a block tree and counts how often each instruction is reached, as code or as a condition;
// the test reads the counts afterwards.
struct TreeCheck
{
    std::map<const Instruction*, int> seen;
    int emptyCodeBlocks = 0;
    int badConditions = 0;

    void visit(const BlockList& blocks)
    {
        for (const auto& block : blocks)
        {
            switch (block->kind)
            {
            case BlockKind::Code:
            {
                const auto& code = static_cast<const CodeBlock&>(*block).code;
                emptyCodeBlocks += code.empty() ? 1 : 0;
                for (const Instruction* insn : code)
                {
                    ++seen[insn];
                }
                break;
            }
            case BlockKind::Loop:
                visit(static_cast<const LoopBlock&>(*block).inner);
                break;
            case BlockKind::Conditional:
            {
                const auto& conditional = static_cast<const ConditionalBlock&>(*block);
                if (conditional.condition == nullptr || conditional.condition->type != InstructionType::Alu)
                {
                    ++badConditions;
                }
                // A null condition is counted here too, but it also raises badConditions, which
                // the test asserts before it looks at seen.
                ++seen[conditional.condition];
                visit(conditional.inner);
                visit(conditional.elseInner);
                break;
            }
            }
        }
    }
};

TEST(RandomPrograms, KeepTheTreeInvariants)
{
    std::mt19937 random(20261222);
    for (int run = 0; run < 3000; ++run)
    {
        const std::vector<uint8_t> bytes = randomProgram(random);
        Shader shader;
        buildShader(bytes.data(), bytes.size(), shader);

        std::map<const Instruction*, int> inCode;
        // groupPC may repeat but not fall as the list goes on, and entries of -1 are skipped: 4,
        // 4, -1, 6 passes, while 6, 4 fails.
        int32_t lastGroup = -1;
        for (const auto& insn : shader.code)
        {
            inCode[insn.get()] = 1;
            if (insn->groupPC != -1)
            {
                ASSERT_GE(insn->groupPC, lastGroup) << "run " << run;
                lastGroup = insn->groupPC;
            }
            ASSERT_NE(insn->name, nullptr) << "run " << run;
        }
        TreeCheck check;
        check.visit(shader.blocks);
        ASSERT_EQ(check.emptyCodeBlocks, 0) << "run " << run;
        ASSERT_EQ(check.badConditions, 0) << "run " << run;
        // Each instruction in the tree must occur once and belong to shader.code. The reverse
        // isn't checked: one that no block holds passes.
        for (const auto& [insn, count] : check.seen)
        {
            ASSERT_EQ(count, 1) << "run " << run;
            ASSERT_EQ(inCode.count(insn), 1u) << "run " << run;
        }
        // The text is dropped; what counts is that listing the tree completes.
        listingText(shader.blocks);
    }
}

} // namespace
} // namespace latte::shadir::test
