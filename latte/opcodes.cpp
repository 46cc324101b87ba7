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

// Answers opcode lookups in both directions, number to entry and name to number, from constant
// tables. The sparse maps are filled during static initialisation; the first ALU lookup by number
// then expands the map of its form into a dense array, and later lookups are a plain index. A
// number without an entry gives null from the name tables and a placeholder entry from the dense
// arrays, while a name without an entry ends the program. The dense lookups need the maps already
// built: called from another static initialiser before that, they would keep an array made from an
// empty map until exit.
constexpr uint32_t V = flagBits(AluOpcodeFlags::Vector);
constexpr uint32_t T = flagBits(AluOpcodeFlags::Transcendental);
constexpr uint32_t R = flagBits(AluOpcodeFlags::Reduction);
constexpr uint32_t G = flagBits(AluOpcodeFlags::GroupReduction);
constexpr uint32_t P = flagBits(AluOpcodeFlags::PredSet);
constexpr uint32_t I = flagBits(AluOpcodeFlags::IntIn);
// Both halves of an integer operation in one letter pair, so a row such as V | T | II holds 1 + 2
// + 16 + 32 = 51. Conversions use the single-sided I, IO, U or UO instead, because only their
// source or only their result is an integer.
constexpr uint32_t II = flagBits(AluOpcodeFlags::IntIn) | flagBits(AluOpcodeFlags::IntOut);
constexpr uint32_t IO = flagBits(AluOpcodeFlags::IntOut);
constexpr uint32_t U = flagBits(AluOpcodeFlags::UintIn);
constexpr uint32_t UO = flagBits(AluOpcodeFlags::UintOut);
constexpr uint32_t UU = flagBits(AluOpcodeFlags::UintIn) | flagBits(AluOpcodeFlags::UintOut);

// Takes each key from the row's own id, so a key and the id inside its entry cannot disagree.
AluOpcodeTable byId(std::initializer_list<AluOpcodeInfo> rows)
{
    AluOpcodeTable table;
    // emplace keeps the entry already there, so a second row with the same number would be dropped
    // without a message.
    for (const AluOpcodeInfo& row : rows)
    {
        table.emplace(row.id, row);
    }
    return table;
}

} // namespace

// Drops the enumerator and keeps number and text: X(Jump, 10, "JUMP") becomes {10, "JUMP"}. The
// header makes its enumerations from the same rows, so an enumerator cast to its number finds its
// own name here.
#define LATTE_OPCODE_NAME(name, id, text) {id, text},
const NameTable cfNames = {LATTE_CF_INSTS(LATTE_OPCODE_NAME)};

const NameTable exportNames = {LATTE_EXPORT_INSTS(LATTE_OPCODE_NAME)};

const NameTable aluCfNames = {LATTE_ALU_CF_INSTS(LATTE_OPCODE_NAME)};

const NameTable texNames = {LATTE_TEX_INSTS(LATTE_OPCODE_NAME)};
const NameTable vtxDataFormatNames = {LATTE_VTX_DATA_FORMATS(LATTE_OPCODE_NAME)};
#undef LATTE_OPCODE_NAME

// Rows are {opcode, sources, flags, name}. 93-95 have no entry.
// NOT_INT takes one source and ADD_INT may run on the t unit, like the other
// integer operations.
const AluOpcodeTable op2Opcodes = byId({
    {0, 2, V | T, "ADD"},
    {1, 2, V | T, "MUL"},
    {2, 2, V | T, "MUL_IEEE"},
    {3, 2, V | T, "MAX"},
    {4, 2, V | T, "MIN"},
    {5, 2, V | T, "MAX_DX10"},
    {6, 2, V | T, "MIN_DX10"},
    {7, 1, V | R, "FREXP_64"},
    {8, 2, V | T, "SETE"},
    {9, 2, V | T, "SETGT"},
    {10, 2, V | T, "SETGE"},
    {11, 2, V | T, "SETNE"},
    {12, 2, V | T | IO, "SETE_DX10"},
    {13, 2, V | T | IO, "SETGT_DX10"},
    {14, 2, V | T | IO, "SETGE_DX10"},
    {15, 2, V | T | IO, "SETNE_DX10"},
    {16, 1, V | T, "FRACT"},
    {17, 1, V | T, "TRUNC"},
    {18, 1, V | T, "CEIL"},
    {19, 1, V | T, "RNDNE"},
    {20, 1, V | T, "FLOOR"},
    {21, 1, V, "MOVA"},
    {22, 1, V, "MOVA_FLOOR"},
    {23, 2, V | T, "ADD_64"},
    {24, 1, V | II, "MOVA_INT"},
    {25, 1, V | T, "MOV"},
    {26, 0, V | T, "NOP"},
    {27, 2, V | R, "MUL_64"},
    {28, 1, V | R, "FLT64_TO_FLT32"},
    {29, 1, V | R, "FLT32_TO_FLT64"},
    {30, 2, V | T | P | UU, "PRED_SETGT_UINT"},
    {31, 2, V | T | P | UU, "PRED_SETGE_UINT"},
    {32, 2, V | T | P, "PRED_SETE"},
    {33, 2, V | T | P, "PRED_SETGT"},
    {34, 2, V | T | P, "PRED_SETGE"},
    {35, 2, V | T | P, "PRED_SETNE"},
    {36, 2, V | T | P, "PRED_SET_INV"},
    {37, 2, V | T | P, "PRED_SET_POP"},
    {38, 2, V | T | P, "PRED_SET_CLR"},
    {39, 2, V | T | P, "PRED_SET_RESTORE"},
    {40, 2, V | T | P, "PRED_SETE_PUSH"},
    {41, 2, V | T | P, "PRED_SETGT_PUSH"},
    {42, 2, V | T | P, "PRED_SETGE_PUSH"},
    {43, 2, V | T | P, "PRED_SETNE_PUSH"},
    {44, 2, V | T, "KILLE"},
    {45, 2, V | T, "KILLGT"},
    {46, 2, V | T, "KILLGE"},
    {47, 2, V | T, "KILLNE"},
    {48, 2, V | T | II, "AND_INT"},
    {49, 2, V | T | II, "OR_INT"},
    {50, 2, V | T | II, "XOR_INT"},
    {51, 1, V | T | II, "NOT_INT"},
    {52, 2, V | T | II, "ADD_INT"},
    {53, 2, V | T | II, "SUB_INT"},
    {54, 2, V | T | II, "MAX_INT"},
    {55, 2, V | T | II, "MIN_INT"},
    {56, 2, V | T | UU, "MAX_UINT"},
    {57, 2, V | T | UU, "MIN_UINT"},
    {58, 2, V | T | II, "SETE_INT"},
    {59, 2, V | T | II, "SETGT_INT"},
    {60, 2, V | T | II, "SETGE_INT"},
    {61, 2, V | T | II, "SETNE_INT"},
    {62, 2, V | T | UU, "SETGT_UINT"},
    {63, 2, V | T | UU, "SETGE_UINT"},
    {64, 2, V | T | UU, "KILLGT_UINT"},
    {65, 2, V | T | UU, "KILLGE_UINT"},
    {66, 2, V | T | P | II, "PRED_SETE_INT"},
    {67, 2, V | T | P | II, "PRED_SETGT_INT"},
    {68, 2, V | T | P | II, "PRED_SETGE_INT"},
    {69, 2, V | T | P | II, "PRED_SETNE_INT"},
    {70, 2, V | T | II, "KILLE_INT"},
    {71, 2, V | T | II, "KILLGT_INT"},
    {72, 2, V | T | II, "KILLGE_INT"},
    {73, 2, V | T | II, "KILLNE_INT"},
    {74, 2, V | T | P | II, "PRED_SETE_PUSH_INT"},
    {75, 2, V | T | P | II, "PRED_SETGT_PUSH_INT"},
    {76, 2, V | T | P | II, "PRED_SETGE_PUSH_INT"},
    {77, 2, V | T | P | II, "PRED_SETNE_PUSH_INT"},
    {78, 2, V | T | P | II, "PRED_SETLT_PUSH_INT"},
    {79, 2, V | T | P | II, "PRED_SETLE_PUSH_INT"},
    {80, 2, V | R | G, "DOT4"},
    {81, 2, V | R | G, "DOT4_IEEE"},
    {82, 2, V | R | G, "CUBE"},
    {83, 2, V | R | G, "MAX4"},
    {84, 2, V | T, "GROUP_BARRIER"},
    {85, 2, V | T, "GROUP_SEQ_BEGIN"},
    {86, 2, V | T, "GROUP_SEQ_END"},
    {87, 0, V | T, "SET_MODE"},
    {88, 0, V | T, "SET_CF_IDX0"},
    {89, 0, V | T, "SET_CF_IDX1"},
    {90, 2, V | T, "SET_LDS_SIZE"},
    {91, 2, V | T, "MUL_INT24"},
    {92, 2, V | T, "MULHI_INT24"},
    {96, 2, V | II, "MOVA_GPR_INT"},
    {97, 1, T, "EXP_IEEE"},
    {98, 1, T, "LOG_CLAMPED"},
    {99, 1, T, "LOG_IEEE"},
    {100, 1, T, "RECIP_CLAMPED"},
    {101, 1, T, "RECIP_FF"},
    {102, 1, T, "RECIP_IEEE"},
    {103, 1, T, "RECIPSQRT_CLAMPED"},
    {104, 1, T, "RECIPSQRT_FF"},
    {105, 1, T, "RECIPSQRT_IEEE"},
    {106, 1, T, "SQRT_IEEE"},
    {107, 1, T | IO, "FLT_TO_INT"},
    {108, 1, T | I, "INT_TO_FLT"},
    {109, 1, T | U, "UINT_TO_FLT"},
    {110, 1, T, "SIN"},
    {111, 1, T, "COS"},
    {112, 2, V | T | II, "ASHR_INT"},
    {113, 2, V | T | II, "LSHR_INT"},
    {114, 2, V | T | II, "LSHL_INT"},
    {115, 2, T | II, "MULLO_INT"},
    {116, 2, T | II, "MULHI_INT"},
    {117, 2, T | UU, "MULLO_UINT"},
    {118, 2, T | UU, "MULHI_UINT"},
    {119, 1, T | II, "RECIP_INT"},
    {120, 1, T | UU, "RECIP_UINT"},
    {121, 1, T | UO, "FLT_TO_UINT"},
    {122, 2, V | R, "LDEXP_64"},
    {123, 1, V | R, "FRACT_64"},
    {124, 2, V | R | P, "PRED_SETGT_64"},
    {125, 2, V | R | P, "PRED_SETE_64"},
    {126, 2, V | R | P, "PRED_SETGE_64"},
});

// Rows as above, all with three sources. 27 has no entry; 0-3 cannot be encoded.
const AluOpcodeTable op3Opcodes = byId({
    {4, 3, V | T | UU, "BFE_UINT"},
    {5, 3, V | T | II, "BFE_INT"},
    {6, 3, V | T | II, "BFI_INT"},
    {7, 3, V | T, "FMA"},
    {8, 3, V | R, "MULADD_64"},
    {9, 3, V | R, "MULADD_64_M2"},
    {10, 3, V | R, "MULADD_64_M4"},
    {11, 3, V | R, "MULADD_64_D2"},
    {12, 3, T, "MUL_LIT"},
    {13, 3, T, "MUL_LIT_M2"},
    {14, 3, T, "MUL_LIT_M4"},
    {15, 3, T, "MUL_LIT_D2"},
    {16, 3, V | T, "MULADD"},
    {17, 3, V | T, "MULADD_M2"},
    {18, 3, V | T, "MULADD_M4"},
    {19, 3, V | T, "MULADD_D2"},
    {20, 3, V | T, "MULADD_IEEE"},
    {21, 3, V | T, "MULADD_IEEE_M2"},
    {22, 3, V | T, "MULADD_IEEE_M4"},
    {23, 3, V | T, "MULADD_IEEE_D2"},
    {24, 3, V | T, "CNDE"},
    {25, 3, V | T, "CNDGT"},
    {26, 3, V | T, "CNDGE"},
    {28, 3, V | T | I, "CNDE_INT"},
    {29, 3, V | T | I, "CNDGT_INT"},
    {30, 3, V | T | I, "CNDGE_INT"},
});

// Searches without inserting, so a hole in the numbering stays a hole and comes back as null,
// which a caller has to test before printing. A name that is found is a string literal and
// outlives the table.
const char* findName(const NameTable& table, uint32_t id)
{
    auto it = table.find(id);
    return it == table.end() ? nullptr : it->second;
}

// A scoped enumeration does not convert to a number by itself, hence the overloads. Nothing ties
// the enumeration to its table: AluCfInst::Alu is 8, which cfNames would answer with
// "LOOP_CONTINUE".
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

namespace
{

// Being noreturn, it lets both opcodeId functions end in a call to it without returning a value.
[[noreturn]] void unknownOpcodeName(std::string_view name)
{
    // A string_view need not end in a zero byte, so the length is passed as the precision.
    std::fprintf(stderr, "No opcode named %.*s\n", int(name.size()), name.data());
    std::abort();
}

} // namespace

// Walks the table in ascending order and compares whole texts, case included. The cost grows with
// the table, unlike the lookups by number.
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

// Sees only real entries, so a placeholder name such as "__UNK_OP2(93)__" is not found and aborts.
// The number has meaning only together with its table: "MULADD" is 16 in op3Opcodes, while 16 in
// op2Opcodes is "FRACT".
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
    // Stays empty for numbers that have a table entry. A short string may keep its characters
    // inside the object, so a copy of this struct would have entries whose names still point into
    // the original.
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
            // The name has to be complete before its c_str() is stored below, since a later change
            // to the string could leave that pointer dangling. Number 93 of "OP2" gives
            // "__UNK_OP2(93)__".
            names[id] = std::string("__UNK_") + form + "(" + std::to_string(id) + ")__";
            entries[id] = AluOpcodeInfo{id, 0, 0, names[id].c_str()};
        }
    }
};

// The field is 11 bits wide, so the mask is 2047 and the array has 2048 entries. It is built once,
// on the first call, even when threads race to it, and is handed out by reference so that the name
// pointers stay valid.
const DenseOpcodes<op2::aluInst.mask() + 1>& denseOp2()
{
    static const DenseOpcodes<op2::aluInst.mask() + 1> dense(op2Opcodes, "OP2");
    return dense;
}

// Five bits here, so 32 entries, among them placeholders for 0 to 3 and 27.
const DenseOpcodes<op3::aluInst.mask() + 1>& denseOp3()
{
    static const DenseOpcodes<op3::aluInst.mask() + 1> dense(op3Opcodes, "OP3");
    return dense;
}

} // namespace

const AluOpcodeInfo& findOp2Opcode(uint32_t id)
{
    // The mask keeps the index inside the array for whatever number is passed: 2048 wraps to 0 and
    // yields "ADD".
    return denseOp2().entries[id & op2::aluInst.mask()];
}

const AluOpcodeInfo& findOp3Opcode(uint32_t id)
{
    return denseOp3().entries[id & op3::aluInst.mask()];
}

// The form bits 15-17 are also the top bits of both opcode fields, so the form must be tested
// before either is read. With word1 0x1A00 they are zero, and bits 7-17 give 52, "ADD_INT". With
// 0x20000 the form is 4, and bits 13-17 give 16, "MULADD"; read as OP2, the same word would give
// 1024, a placeholder.
const AluOpcodeInfo& findAluOpcode(uint32_t word1)
{
    return isOp3(word1) ? findOp3Opcode(op3::aluInst(word1)) : findOp2Opcode(op2::aluInst(word1));
}

} // namespace latte
