// The uses pass finds what the translators write without writing it; the two
// must agree, or the `shader` section declares one thing and uses another. A
// generator that notes each register its ALU statements read and write, in
// the order it writes them, is held against the pass for every opcode of
// both ALU forms, predicated or setting the predicate or neither.
#include "latte/shadir/builder.h"
#include "latte/shadir/hlsl_translators.h"
#include "latte/shadir/hlsl_uses.h"

#include "latte/encode.h"

#include <gtest/gtest.h>

#include <bitset>
#include <string>
#include <vector>

namespace latte::shadir::test
{
namespace
{

using namespace latte::encode;

class NotingGenerator : public HlslGenerator
{
public:
    using HlslGenerator::HlslGenerator;

    void writeSource(const AluSource& source) override
    {
        HlslGenerator::writeSource(source);
        if (source.kind == AluSourceKind::Gpr && !source.rel && source.chan < 4 &&
            (written[size_t(source.sel)] & (1u << source.chan)) == 0)
        {
            inputs.set(size_t(source.sel));
        }
    }

    void writeRegisterDestination(const AluInstruction& alu) override
    {
        HlslGenerator::writeRegisterDestination(alu);
        destination = &alu;
    }

    // The result is stored after its sources are read; a predicated one may
    // not be, so the register keeps what it held before.
    void closeResult() override
    {
        const bool guarded = destination != nullptr && (destination->predSel == 2 || destination->predSel == 3);
        if (destination != nullptr && destination->dstChan < 4 && !guarded)
        {
            written[size_t(destination->dstGpr)] |= uint8_t(1u << destination->dstChan);
        }
        destination = nullptr;
    }

    std::bitset<HlslUses::registerCount> inputs;
    std::array<uint8_t, HlslUses::registerCount> written{};
    const AluInstruction* destination = nullptr;
};

// One group: `alu` writes R1.x from R2.x, R3.y and R1.x, then R4.x = R1.x.
ProgramWords group(Alu alu)
{
    alu.dstGpr = 1;
    alu.src0 = {.sel = 2, .chan = 0};
    alu.src1 = {.sel = 3, .chan = 1};
    alu.src2 = {.sel = 1, .chan = 0};
    ProgramWords program;
    program.at(0, AluCf{.inst = AluCfInst::Alu, .addr = 2, .count = 1});
    program.at(1, Cf{.inst = CfInst::Nop, .endOfProgram = true});
    program.at(2, alu);
    program.at(3, Alu{.op = Op2Inst::Mov, .dstGpr = 4, .src0 = {.sel = 1}, .last = true});
    return program;
}

TEST(HlslUses, AgreeWithTheTranslatorsForEveryAluOpcode)
{
#define LATTE_ALU_OP(name, id, sources, flags, text) AluOp(Inst::name),
    std::vector<AluOp> opcodes;
    {
        using Inst = Op2Inst;
        opcodes.insert(opcodes.end(), {LATTE_OP2_INSTS(LATTE_ALU_OP)});
    }
    {
        using Inst = Op3Inst;
        opcodes.insert(opcodes.end(), {LATTE_OP3_INSTS(LATTE_ALU_OP)});
    }
#undef LATTE_ALU_OP
    const Alu forms[] = {
        Alu{},
        Alu{.predSel = 2},
        Alu{.updateExecuteMask = true, .updatePred = true},
        Alu{.writeMask = false, .updateExecuteMask = true, .updatePred = true},
    };
    for (const AluOp op : opcodes)
    {
        for (Alu alu : forms)
        {
            alu.op = op;
            Shader shader;
            const std::vector<uint8_t> bytes = group(alu).bytes();
            buildShader(bytes.data(), bytes.size(), shader);
            text::TextSink out;
            NotingGenerator noting(shader, out);
            noting.emit();
            const HlslUses uses = analyseUses(shader);
            const std::string what = std::string(op.op3 ? findOp3Opcode(op.id).name : findOp2Opcode(op.id).name) +
                                     " predSel " + std::to_string(alu.predSel) + " updatePred " +
                                     std::to_string(alu.updatePred) + "\n" + out.text();
            EXPECT_EQ(uses.inputs, noting.inputs) << what;
            // "PRED = (" sets it, "if (PRED) " and "if (!PRED) " read it.
            const bool predicate =
                out.text().find("PRED =") != std::string::npos || out.text().find("PRED)") != std::string::npos;
            EXPECT_EQ(uses.predicate, predicate) << what;
        }
    }
}

} // namespace
} // namespace latte::shadir::test
