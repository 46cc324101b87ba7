// The CF walk of the disassembler: one line per CF instruction, the export
// lines and the end marker; clauses are printed by their own printers.
#include "latte/disassembler.h"

#include "latte/disassembly_state.h"
#include "latte/opcodes.h"

namespace latte
{
namespace
{

// A CF_INST number that the instruction set leaves unused, in either class.
void writeUnknownCf(DisassemblyState& state, uint32_t cfInst)
{
    state.write("__UNK_CF(");
    state.writeNumber(cfInst);
    state.write(")__\n");
}

// Looks the number up once and lets the row's operand form choose the line's shape. The caller has
// already written the slot words, indent and line number, so each branch only finishes the line.
void disassemblePlainCf(DisassemblyState& state, const DecodedCf& cf)
{
    const uint32_t cfInst = cf.inst;
    const CfInstInfo* info = findCfInst(cfInst);
    if (info == nullptr)
    {
        writeUnknownCf(state, cfInst);
        return;
    }
    switch (info->operands)
    {
    case CfOperands::NameOnly:
        state.write(info->name);
        state.write('\n');
        break;
    case CfOperands::TexClause:
        // The name isn't written here, since the clause printer supplies the rest of the CF line.
        disassembleFetchClause(state, cf);
        break;
    case CfOperands::VertexClause:
        disassembleVertexFetchClause(state, cf);
        break;
    case CfOperands::LoopStart:
        state.write(info->name);
        state.write(" FAIL_JUMP_ADDR(");
        state.writeNumber(cf.addr);
        state.write(")\n");
        // Called after the line is written, so LOOP_START keeps the outer indent and the body
        // starts one step deeper.
        state.enterLoop();
        break;
    case CfOperands::LoopEnd:
        state.write(info->name);
        state.write(" PASS_JUMP_ADDR(");
        state.writeNumber(cf.addr);
        state.write(")\n");
        // The caller wrote the indent before this call, so LOOP_END still lines up with the loop
        // body and only later lines move back.
        state.leaveLoop();
        break;
    case CfOperands::PopCountAddr:
        state.write(info->name);
        state.write(" POP_CNT(");
        state.writeNumber(cf.popCount);
        state.write(") ADDR(");
        state.writeNumber(cf.addr);
        state.write(")\n");
        break;
    }
}

// The memory writes of the export class print their names alone, and a
// number the instruction set leaves unused reads as unknown.
void disassembleExport(DisassemblyState& state, const DecodedCf& cf)
{
    if (!decodesExport(cf.inst))
    {
        if (const char* name = findName(exportNames, cf.inst); name != nullptr)
        {
            state.write(name);
            state.write('\n');
        }
        else
        {
            writeUnknownCf(state, cf.inst);
        }
        return;
    }
    // Passed on without a null check, so each number that decodesExport accepts needs a row in
    // exportNames.
    state.write(findName(exportNames, cf.inst));
    state.write(": ");
    // The base is printed as decoded, with nothing subtracted: a position export whose arrayBase
    // is 60 reads POS60, not POS0.
    switch (ExportType(cf.exportType))
    {
    case ExportType::Pixel:
        state.write("PIX");
        state.writeNumber(cf.arrayBase);
        break;
    case ExportType::Position:
        state.write("POS");
        state.writeNumber(cf.arrayBase);
        break;
    case ExportType::Param:
        state.write("PARAM");
        state.writeNumber(cf.arrayBase);
        break;
    // Type 3 names no target, so the comma follows the colon and space directly.
    default:
        break;
    }
    // The exported register is always written in the R form.
    state.write(", R");
    // writeGpr would turn 127 into T0; here it reads R127.
    state.writeNumber(cf.rwGpr);
    state.write('.');
    // Selectors 0, 1, 2, 7 give "xyz_".
    for (const uint32_t sel : cf.exportSel)
    {
        state.writeSelector(sel);
    }
    state.write('\n');
}

} // namespace

namespace
{

void disassemble(DisassemblyState& state)
{
    // Counts CF entries, not slots, so clause instructions don't advance it.
    uint32_t line = 0;
    for (const DecodedCf& cf : state.program.cf)
    {
        // Comes before the indent so that offsets stay at the left edge at any loop depth; writes
        // nothing in the plain listing.
        state.writeSlotWords(cf.slot);
        state.write(state.indent);
        state.writeLineNumber(line);
        state.write(' ');
        switch (cf.kind)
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
        // Plain and export lines have already ended themselves, so this leaves an empty line after
        // them.
        state.write('\n');
        ++line;
        // Only prints the marker; the walk ends with the CF list.
        if (cf.endOfProgram)
        {
            state.write("END_OF_PROGRAM\n");
        }
    }
}

} // namespace

void disassembleProgram(const DecodedProgram& program, text::TextSink& out)
{
    DisassemblyState state{.output = out, .program = program, .indent = {}, .loopDepth = 0, .words = nullptr};
    disassemble(state);
}

void disassembleProgramWords(const DecodedProgram& program, const uint8_t* bytes, size_t size, text::TextSink& out)
{
    // Null bytes force the size to zero. The state keeps a pointer to this local, which must
    // outlive the disassemble call.
    const Program words(bytes, bytes == nullptr ? 0 : size);
    DisassemblyState state{.output = out, .program = program, .indent = {}, .loopDepth = 0, .words = &words};
    disassemble(state);
}

void disassembleProgram(const uint8_t* program, size_t size, text::TextSink& out)
{
    DecodedProgram decoded;
    decodeProgram(program, size, decoded);
    disassembleProgram(decoded, out);
}

} // namespace latte
