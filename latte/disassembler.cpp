// The CF walk of the disassembler: one line per CF instruction, the export
// lines and the end marker; clauses are printed by their own printers.
#include "latte/disassembler.h"

#include "latte/disassembly_state.h"
#include "latte/opcodes.h"

namespace latte
{
namespace
{

void disassemblePlainCf(DisassemblyState& state, const Slot& cf)
{
    const uint32_t cfInst = cf1::cfInst(cf.word1);
    const CfInstInfo* info = findCfInst(cfInst);
    if (info == nullptr)
    {
        state.write("__UNK_CF(");
        state.writeNumber(cfInst);
        state.write(")__\n");
        return;
    }
    switch (info->operands)
    {
    case CfOperands::NameOnly:
        state.write(info->name);
        state.write('\n');
        break;
    case CfOperands::TexClause:
        disassembleFetchClause(state, cf);
        break;
    case CfOperands::VertexClause:
        disassembleVertexFetchClause(state, cf);
        break;
    case CfOperands::LoopStart:
        state.write(info->name);
        state.write(" FAIL_JUMP_ADDR(");
        state.writeNumber(cf0::addr(cf.word0));
        state.write(")\n");
        state.enterLoop();
        break;
    case CfOperands::LoopEnd:
        state.write(info->name);
        state.write(" PASS_JUMP_ADDR(");
        state.writeNumber(cf0::addr(cf.word0));
        state.write(")\n");
        state.leaveLoop();
        break;
    case CfOperands::PopCountAddr:
        state.write(info->name);
        state.write(" POP_CNT(");
        state.writeNumber(cf1::popCount(cf.word1));
        state.write(") ADDR(");
        state.writeNumber(cf0::addr(cf.word0));
        state.write(")\n");
        break;
    }
}

void disassembleExport(DisassemblyState& state, const Slot& cf)
{
    const uint32_t cfInst = exp1::cfInst(cf.word1);
    if (!decodesExport(cfInst))
    {
        return;
    }
    state.write(findName(exportNames, cfInst));
    state.write(": ");
    switch (ExportType(exp0::type(cf.word0)))
    {
    case ExportType::Pixel:
        state.write("PIX");
        state.writeNumber(exp0::arrayBase(cf.word0));
        break;
    case ExportType::Position:
        state.write("POS");
        state.writeNumber(exp0::arrayBase(cf.word0));
        break;
    case ExportType::Param:
        state.write("PARAM");
        state.writeNumber(exp0::arrayBase(cf.word0));
        break;
    default:
        break;
    }
    // The exported register is always written in the R form.
    state.write(", R");
    state.writeNumber(exp0::rwGpr(cf.word0));
    state.write('.');
    for (const Field& sel : exp1::sel)
    {
        state.writeSelector(sel(cf.word1));
    }
    state.write('\n');
}

} // namespace

void disassembleProgram(const uint8_t* program, size_t size, TextSink& out)
{
    DisassemblyState state{.output = out, .indent = {}, .loopDepth = 0, .program = Program(program, size)};
    walkCf(state.program,
           [&](uint64_t, const Slot& cf)
           {
               state.write(state.indent);
               state.writeLineNumber(state.cfCounter);
               state.write(' ');
               switch (cfKind(cf.word1))
               {
               case CfKind::ControlFlow:
                   disassemblePlainCf(state, cf);
                   break;
               case CfKind::Export:
                   disassembleExport(state, cf);
                   break;
               case CfKind::AluClause:
                   disassembleAluClause(state, cf);
                   break;
               }
               state.write('\n');
               ++state.cfCounter;
               if (endsProgram(cf))
               {
                   state.write("END_OF_PROGRAM\n");
               }
           });
}

std::string disassembleProgram(const uint8_t* program, size_t size)
{
    TextSink text;
    disassembleProgram(program, size, text);
    return text.text();
}

} // namespace latte
