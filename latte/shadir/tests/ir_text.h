// Test helpers that turn a built shader into text: every field of every
// instruction, one line each, and the block listing as printBlocks writes it.
#pragma once

#include "latte/shadir/listing.h"
#include "latte/shadir/shader.h"
#include "text/text_sink.h"

#include <fmt/format.h>

#include <string>

namespace latte::shadir::test
{

// Renders instructions, block trees and group sets as plain strings, so that a test can compare a
// whole shader with one expected text. codeText hands the entries of the code list to
// instructionText, which picks a format from the type tag and leaves ALU instructions to aluText
// and their operands to sourceText. Channel, type and selector values with no name of their own
// print as an exclamation mark, so a bad value shows up in the text instead of indexing past a
// table. listingText takes another path: it runs printBlocks on the tree and returns what was
// written. The helpers share no state and can be called in any order.
inline const char* chanName(int32_t chan)
{
    // Channel 4 is in range and prints as a question mark; -1 or 5 falls outside the table and
    // prints as an exclamation mark.
    static const char* names[] = {"x", "y", "z", "w", "?"};
    return chan >= 0 && chan <= 4 ? names[chan] : "!";
}

inline const char* typeName(ValueType type)
{
    switch (type)
    {
    case ValueType::Float:
        return "f";
    case ValueType::Int:
        return "i";
    case ValueType::Uint:
        return "u";
    }
    return "!";
}

// Builds the operand from the inside out: register or constant, then index mode, absolute value
// bars, minus sign and type. A relative Gpr 3 on channel 1 with index mode 2, abs, neg and type
// Float gives -|R3.y[2]|:f.
inline std::string sourceText(const AluSource& src)
{
    std::string operand;
    switch (src.kind)
    {
    case AluSourceKind::Gpr:
        operand = fmt::format("R{}.{}", src.sel, chanName(src.chan));
        break;
    case AluSourceKind::KcacheBank0:
        operand = fmt::format("KC0[{}].{}", src.sel, chanName(src.chan));
        break;
    case AluSourceKind::KcacheBank1:
        operand = fmt::format("KC1[{}].{}", src.sel, chanName(src.chan));
        break;
    case AluSourceKind::FloatConstant:
        // The value prints as eight hex digits, not as a number, so operands that differ in a
        // single bit stay apart. 0x3F800000 on channel 0 gives F3F800000.x, or L3F800000.x when
        // the literal flag is set.
        operand = fmt::format("{}{:08X}.{}", src.literal ? "L" : "F", src.value, chanName(src.chan));
        break;
    case AluSourceKind::IntConstant:
        operand = fmt::format("I{:08X}.{}", src.value, chanName(src.chan));
        break;
    case AluSourceKind::PreviousVector:
        operand = fmt::format("PV{}.{}", src.sel, chanName(src.chan));
        break;
    case AluSourceKind::PreviousScalar:
        operand = fmt::format("PS{}.{}", src.sel, chanName(src.chan));
        break;
    case AluSourceKind::ConstantFile:
        operand = fmt::format("C{}.{}", src.sel, chanName(src.chan));
        break;
    case AluSourceKind::Unknown:
        operand = fmt::format("?{}.{}", src.sel, chanName(src.chan));
        break;
    }
    if (src.rel)
    {
        operand += fmt::format("[{}]", src.indexMode);
    }
    // The bars go on before the sign, so an operand with both flags reads -|R1.x| and not |-R1.x|.
    if (src.abs)
    {
        operand = "|" + operand + "|";
    }
    if (src.neg)
    {
        operand = "-" + operand;
    }
    return operand + ":" + typeName(src.valueType);
}

inline std::string aluText(const AluInstruction& alu)
{
    // The flags pass through int to print as 0 or 1, since fmt writes a bool as true or false.
    std::string text = fmt::format(
        "{} {} ALU {} id={} unit={} {} n={} R{}.{}:{} clamp={} pred={} omod={} uem={} "
        "up={} wm={} red={}",
        alu.cfPC, alu.groupPC, alu.name, alu.id, alu.unit, alu.encoding == AluEncoding::Op3 ? "op3" : "op2",
        alu.numSrcs, alu.dstGpr, chanName(alu.dstChan), typeName(alu.dstType), int(alu.clamp), alu.predSel, alu.omod,
        int(alu.updateExecuteMask), int(alu.updatePred), int(alu.writeMask), int(alu.inReduction));
    // The encoding decides how many operands are listed, not numSrcs. A one-source op2 instruction
    // prints n=1 and still shows two operands, so what was decoded into the unused one is compared
    // too.
    const int decoded = alu.encoding == AluEncoding::Op3 ? 3 : 2;
    for (int i = 0; i < decoded; ++i)
    {
        text += (i == 0 ? " : " : ", ") + sourceText(alu.srcs[size_t(i)]);
    }
    return text;
}

inline std::string selText(const std::array<int32_t, 4>& sel)
{
    // The selector is the index into this string: 0 to 3 are channels, 4 and 5 the digits 0 and 1,
    // 6 an underscore and 7 an m. The selectors 0, 1, 2, 7 give xyzm. The bound of 8 below keeps
    // the terminating null out.
    static const char names[] = "xyzw01_m";
    std::string text;
    for (int32_t s : sel)
    {
        text += s >= 0 && s < 8 ? names[s] : '!';
    }
    return text;
}

// The casts are unchecked, so the type tag must match the object's real class. A new instruction
// type needs a case here, or it prints as an exclamation mark.
inline std::string instructionText(const Instruction& insn)
{
    switch (insn.type)
    {
    case InstructionType::Cf:
    {
        const auto& cf = static_cast<const CfInstruction&>(insn);
        return fmt::format("{} {} CF {} id={} addr={} pop={} const={} cond={}", cf.cfPC, cf.groupPC, cf.name, cf.id,
                           cf.addr, cf.popCount, cf.cfConst, cf.cond);
    }
    case InstructionType::Export:
    {
        const auto& exp = static_cast<const ExportInstruction&>(insn);
        return fmt::format("{} {} EXPORT {} id={} type={} base={} R{}.{} index={} elem={} wqm={} barrier={}", exp.cfPC,
                           exp.groupPC, exp.name, exp.id, uint32_t(exp.exportType), exp.arrayBase, exp.rwGpr,
                           selText(exp.srcSel), exp.indexGpr, exp.elemSize, int(exp.wholeQuadMode), int(exp.barrier));
    }
    case InstructionType::Tex:
    {
        const auto& tex = static_cast<const TexInstruction&>(insn);
        return fmt::format("{} {} TEX {} id={} res={} samp={} R{}.{} = R{}.{} lod={} off={},{},{} coord={}{}{}{} "
                           "frac={} wq={}",
                           tex.cfPC, tex.groupPC, tex.name, tex.id, tex.resourceId, tex.samplerId, tex.dstGpr,
                           selText(tex.dstSel), tex.srcGpr, selText(tex.srcSel), tex.lodBias, tex.offset[0],
                           tex.offset[1], tex.offset[2], int(tex.coordType[0]), int(tex.coordType[1]),
                           int(tex.coordType[2]), int(tex.coordType[3]), int(tex.bcFracMode), int(tex.fetchWholeQuad));
    }
    case InstructionType::Alu:
        return aluText(static_cast<const AluInstruction&>(insn));
    case InstructionType::AluReduction:
    {
        const auto& reduction = static_cast<const AluReductionInstruction&>(insn);
        std::string text =
            fmt::format("{} {} REDUCTION {} id={}", reduction.cfPC, reduction.groupPC, reduction.name, reduction.id);
        // Members go on indented lines of their own, so a reduction takes several lines of
        // codeText. An empty unit prints a dash, which keeps the position of the later members
        // readable.
        for (const auto& member : reduction.units)
        {
            text += "\n  " + (member ? aluText(*member) : std::string("-"));
        }
        return text;
    }
    }
    return "!";
}

// Every instruction of `shader.code`, one per line.
inline std::string codeText(const Shader& shader)
{
    std::string text;
    for (const auto& insn : shader.code)
    {
        text += instructionText(*insn) + "\n";
    }
    return text;
}

// What printBlocks writes for `blocks`.
inline std::string listingText(const BlockList& blocks)
{
    text::TextSink text;
    printBlocks(blocks, text);
    return text.text();
}

// The numbers come in the set's own iteration order with one space between them: -1 and 1 give "-1
// 1", and an empty set gives an empty string.
inline std::string groupsText(const GroupSet& groups)
{
    return fmt::format("{}", fmt::join(groups, " "));
}

} // namespace latte::shadir::test
