// The opcode tables, one row per opcode, and the dense lookups built over them.
#include "latte/opcodes.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace latte
{
namespace
{

// Turns the opcode rows of the header into lookups by number. Maps filled from the rows during
// static initialization answer name lookups in both directions. The plain CF and export rows also
// become arrays computed at compile time, while the OP2 and OP3 maps are copied into arrays on
// first use, with a placeholder in every gap. An ALU word goes through findAluOpcode, which picks
// the form and then indexes that form's array.
constexpr uint32_t V = flagBits(AluOpcodeFlags::Vector);
constexpr uint32_t T = flagBits(AluOpcodeFlags::Transcendental);
constexpr uint32_t R = flagBits(AluOpcodeFlags::Reduction);
constexpr uint32_t G = flagBits(AluOpcodeFlags::GroupReduction);
constexpr uint32_t P = flagBits(AluOpcodeFlags::PredSet);
constexpr uint32_t I = flagBits(AluOpcodeFlags::IntIn);
// A doubled letter sets both the source and the result bit, so II is 16 | 32 = 48 and hasFlag
// finds IntIn as well as IntOut.
constexpr uint32_t II = flagBits(AluOpcodeFlags::IntIn) | flagBits(AluOpcodeFlags::IntOut);
constexpr uint32_t IO = flagBits(AluOpcodeFlags::IntOut);
constexpr uint32_t U = flagBits(AluOpcodeFlags::UintIn);
constexpr uint32_t UO = flagBits(AluOpcodeFlags::UintOut);
constexpr uint32_t UU = flagBits(AluOpcodeFlags::UintIn) | flagBits(AluOpcodeFlags::UintOut);

// Keys each row by its own id, which keeps key and entry in agreement. emplace does not overwrite,
// so of two rows with one number the first would stay.
AluOpcodeTable byId(std::initializer_list<AluOpcodeInfo> rows)
{
    AluOpcodeTable table;
    for (const AluOpcodeInfo& row : rows)
    {
        table.emplace(row.id, row);
    }
    return table;
}

} // namespace

// The trailing ellipsis swallows the extra columns of the CF and export rows, so one macro serves
// tables of different widths.
#define LATTE_OPCODE_NAME(name, id, text, ...) {id, text},
const NameTable cfNames = {LATTE_CF_INSTS(LATTE_OPCODE_NAME)};

const NameTable exportNames = {LATTE_EXPORT_INSTS(LATTE_OPCODE_NAME)};

const NameTable aluCfNames = {LATTE_ALU_CF_INSTS(LATTE_OPCODE_NAME)};

const NameTable texNames = {LATTE_TEX_INSTS(LATTE_OPCODE_NAME)};
const NameTable vtxDataFormatNames = {LATTE_VTX_DATA_FORMATS(LATTE_OPCODE_NAME)};
#undef LATTE_OPCODE_NAME

// The flags column expands to the short constants above, which must be in scope here: SETE_DX10
// has V | T | IO, or 1 | 2 | 32 = 35.
#define LATTE_ALU_OPCODE_ROW(name, id, sources, flags, text) {id, sources, flags, text},
const AluOpcodeTable op2Opcodes = byId({LATTE_OP2_INSTS(LATTE_ALU_OPCODE_ROW)});
const AluOpcodeTable op3Opcodes = byId({LATTE_OP3_INSTS(LATTE_ALU_OPCODE_ROW)});
#undef LATTE_ALU_OPCODE_ROW

namespace
{

// Plain CF_INST is 0-31 in class 0.
constexpr size_t cfInstCount = 32;

struct DenseCfInsts
{
    std::array<CfInstInfo, cfInstCount> rows{};
    std::array<bool, cfInstCount> present{};

    constexpr DenseCfInsts()
    {
// The rows spell the operand kind without its enum, so the macro adds the CfOperands qualifier.
#define LATTE_CF_ROW(name, id, text, operands, kept)                                                                   \
    rows[id] = CfInstInfo{text, CfOperands::operands, kept};                                                           \
    present[id] = true;
        LATTE_CF_INSTS(LATTE_CF_ROW)
#undef LATTE_CF_ROW
    }
};

constexpr DenseCfInsts denseCfInsts;

} // namespace

// The range test must come first, as it guards the array index. Numbers 30 and 31 pass it but have
// no row, so `present` turns them into null instead of a row with a null name.
const CfInstInfo* findCfInst(uint32_t id)
{
    return id < cfInstCount && denseCfInsts.present[id] ? &denseCfInsts.rows[id] : nullptr;
}

namespace
{

// Export CF_INST is 32-63 in class 1; the field's number is at most 127.
constexpr size_t exportInstCount = 128;

struct DecodedExports
{
    std::array<bool, exportInstCount> decoded{};

    constexpr DecodedExports()
    {
#define LATTE_EXPORT_ROW(name, id, text, decodes) decoded[id] = decodes;
        LATTE_EXPORT_INSTS(LATTE_EXPORT_ROW)
#undef LATTE_EXPORT_ROW
    }
};

constexpr DecodedExports decodedExports;

} // namespace

// MEM_STREAM0 (32) has a row that says false, 41 has no row and keeps the initial false, and 128
// or more fails the range test.
bool decodesExport(uint32_t id)
{
    return id < exportInstCount && decodedExports.decoded[id];
}

const char* findName(const NameTable& table, uint32_t id)
{
    auto it = table.find(id);
    return it == table.end() ? nullptr : it->second;
}

// Scoped enums do not convert to uint32_t by themselves, hence these overloads. The enum type does
// not select the table: number 8 is LOOP_CONTINUE in cfNames but ALU in aluCfNames, so the caller
// must pair them correctly.
const char* findName(const NameTable& table, CfInst id)
{
    return findName(table, static_cast<uint32_t>(id));
}

const char* findName(const NameTable& table, ExportInst id)
{
    return findName(table, static_cast<uint32_t>(id));
}

const char* findName(const NameTable& table, AluCfInst id)
{
    return findName(table, static_cast<uint32_t>(id));
}

const char* findName(const NameTable& table, TexInst id)
{
    return findName(table, static_cast<uint32_t>(id));
}

namespace
{

[[noreturn]] void unknownOpcodeName(std::string_view name)
{
    // A string_view need not end in a null character, so the length is passed explicitly.
    std::fprintf(stderr, "No opcode named %.*s\n", int(name.size()), name.data());
    std::abort();
}

} // namespace

// A linear scan with an exact, case-sensitive match. Numbers belong to their table: "NOP" is 0 in
// cfNames but 26 in op2Opcodes.
uint32_t opcodeId(const NameTable& table, std::string_view name)
{
    for (const auto& [id, text] : table)
    {
        if (name == text)
        {
            return id;
        }
    }
    unknownOpcodeName(name);
}

uint32_t opcodeId(const AluOpcodeTable& table, std::string_view name)
{
    for (const auto& [id, info] : table)
    {
        if (name == info.name)
        {
            return id;
        }
    }
    unknownOpcodeName(name);
}

namespace
{

// Every number a form can encode, with the table entry or a placeholder; the
// placeholder names live in `names`, which never moves once built.
template <size_t Size>
struct DenseOpcodes
{
    std::array<AluOpcodeInfo, Size> entries;
    std::array<std::string, Size> names;

    DenseOpcodes(const AluOpcodeTable& table, const char* form)
    {
        for (uint32_t id = 0; id < Size; ++id)
        {
            auto it = table.find(id);
            if (it != table.end())
            {
                entries[id] = it->second;
                continue;
            }
            // Number 93 in the OP2 form becomes "__UNK_OP2(93)__". The entry points into the
            // string stored beside it, so the string must be in its final place before c_str() is
            // taken.
            names[id] = std::string("__UNK_") + form + "(" + std::to_string(id) + ")__";
            entries[id] = AluOpcodeInfo{id, 0, 0, names[id].c_str()};
        }
    }
};

const DenseOpcodes<op2::aluInst.mask() + 1>& denseOp2()
{
    // Built on the first call and kept until exit. It copies from op2Opcodes, so that map must
    // already be initialized by then.
    static const DenseOpcodes<op2::aluInst.mask() + 1> dense(op2Opcodes, "OP2");
    return dense;
}

const DenseOpcodes<op3::aluInst.mask() + 1>& denseOp3()
{
    static const DenseOpcodes<op3::aluInst.mask() + 1> dense(op3Opcodes, "OP3");
    return dense;
}

} // namespace

const AluOpcodeInfo& findOp2Opcode(uint32_t id)
{
    // The array has mask + 1 entries, so the masked number is always a valid index.
    return denseOp2().entries[id & op2::aluInst.mask()];
}

const AluOpcodeInfo& findOp3Opcode(uint32_t id)
{
    return denseOp3().entries[id & op3::aluInst.mask()];
}

const AluOpcodeInfo& findOpcode(Op2Inst id)
{
    return findOp2Opcode(static_cast<uint32_t>(id));
}

const AluOpcodeInfo& findOpcode(Op3Inst id)
{
    return findOp3Opcode(static_cast<uint32_t>(id));
}

// The form has to be settled first because the same number means different things: 16 is FRACT in
// OP2 and MULADD in OP3.
const AluOpcodeInfo& findAluOpcode(uint32_t word1)
{
    return isOp3(word1) ? findOp3Opcode(op3::aluInst(word1)) : findOp2Opcode(op2::aluInst(word1));
}

} // namespace latte
