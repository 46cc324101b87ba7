// Field names and the self-check that the named accessors agree with fieldRanges.
#include "common/instruction_field.h"

#include <cstdio>
#include <string>

namespace
{

// clang-format off
constexpr std::array<std::string_view, static_cast<uint32_t>(lastBitField) + 1> bitFieldNames{
    "",
    "aa", "bd", "bi", "bo", "crbA", "crbB", "crbD", "crfD", "crfS", "crm",
    "d", "fm", "frA", "frB", "frC", "frD", "frS", "frc", "i", "imm",
    "kcn", "l", "li", "lk", "mb", "me", "nb", "oe", "opcd", "qd",
    "qi", "qw", "rA", "rB", "rc", "rD", "rS", "sh", "simm", "sr",
    "spr", "to", "tbr", "uimm", "w", "xo1", "xo2", "xo3", "xo4", "_6",
    "_6_10", "_9", "_9_10", "_11", "_11_15", "_14_15", "_15", "_16_20", "_16_29", "_20",
    "_20_26", "_21", "_21_25", "_30", "_31",
};
// clang-format on

} // namespace

std::string_view fieldName(InstructionField field)
{
    const auto index = static_cast<uint32_t>(field);
    return index < bitFieldNames.size() ? bitFieldNames[index] : std::string_view{};
}

// clang-format off
const std::array<FieldAccessor, static_cast<uint32_t>(lastBitField) + 1> fieldAccessors{
    nullptr,
    &InstructionWord::aa, &InstructionWord::bd, &InstructionWord::bi, &InstructionWord::bo,
    &InstructionWord::crbA, &InstructionWord::crbB, &InstructionWord::crbD, &InstructionWord::crfD,
    &InstructionWord::crfS, &InstructionWord::crm, &InstructionWord::d, &InstructionWord::fm,
    &InstructionWord::frA, &InstructionWord::frB, &InstructionWord::frC, &InstructionWord::frD,
    &InstructionWord::frS, &InstructionWord::frc, &InstructionWord::i, &InstructionWord::imm,
    &InstructionWord::kcn, &InstructionWord::l, &InstructionWord::li, &InstructionWord::lk,
    &InstructionWord::mb, &InstructionWord::me, &InstructionWord::nb, &InstructionWord::oe,
    &InstructionWord::opcd, &InstructionWord::qd, &InstructionWord::qi, &InstructionWord::qw,
    &InstructionWord::rA, &InstructionWord::rB, &InstructionWord::rc, &InstructionWord::rD,
    &InstructionWord::rS, &InstructionWord::sh, &InstructionWord::simm, &InstructionWord::sr,
    &InstructionWord::spr, &InstructionWord::to, &InstructionWord::tbr, &InstructionWord::uimm,
    &InstructionWord::w, &InstructionWord::xo1, &InstructionWord::xo2, &InstructionWord::xo3,
    &InstructionWord::xo4, &InstructionWord::_6, &InstructionWord::_6_10, &InstructionWord::_9,
    &InstructionWord::_9_10, &InstructionWord::_11, &InstructionWord::_11_15, &InstructionWord::_14_15,
    &InstructionWord::_15, &InstructionWord::_16_20, &InstructionWord::_16_29, &InstructionWord::_20,
    &InstructionWord::_20_26, &InstructionWord::_21, &InstructionWord::_21_25, &InstructionWord::_30,
    &InstructionWord::_31,
};
// clang-format on

void checkFieldLayout()
{
    checkFieldLayout(fieldAccessors);
}

void checkFieldLayout(std::span<const FieldAccessor> accessors)
{
    for (uint32_t index = 1; index < accessors.size(); ++index)
    {
        const auto field = static_cast<InstructionField>(index);
        const InstructionWord word{fieldMask(field)};
        const uint32_t got = (word.*accessors[index])();
        const uint32_t expected = fieldValueMask(field);
        if (got != expected)
        {
            const std::string name{fieldName(field)};
            std::printf("%s %08x %08x\n", name.c_str(), got, expected);
            std::fflush(stdout);
        }
    }
}
