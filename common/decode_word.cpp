// The decode walk and the operand list of a decoded word.
#include "common/decode_word.h"

#include "common/decode_tree.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace cpuprobe
{

namespace
{

// The best row met so far and the number of conditions on the path to it. While row is null, depth
// carries no meaning, so walk tests row first.
struct Match
{
    const InstructionInfo* row = nullptr;
    std::size_t depth = 0;
};

// The tree is as deep as the longest condition list (seven), so the recursion is shallow.
void walk(const DecodeNode& node, uint32_t word, std::size_t depth, Match& best)
{
    // The null test admits the first match; after that the strict comparison lets a later one win
    // only if it is deeper, which is what settles ties in favour of the first.
    if (node.row != nullptr && (best.row == nullptr || depth > best.depth))
    {
        best = {node.row, depth};
    }
    // A match does not end the search, because a deeper one may lie below this node or under
    // another entry. Below opcode 31, for instance, both xo2 and xo1 are tried, since different
    // rows test different ones.
    for (const DecodeEntry& entry : node.entries)
    {
        // readField masks its result to the field's width, so it is always below the 2^width
        // children and needs no bounds check. A child that no row uses has no entries and ends the
        // recursion.
        walk(entry.children[readField(word, entry.field)], word, depth + 1, best);
    }
}

// Option bits that show as mnemonic suffixes instead of operands, in suffix order.
struct Suffix
{
    InstructionField field;
    const char* text;
};
// decodeWord appends in this order, so oe must stand before rc to give "addo.".
constexpr Suffix suffixes[] = {
    {InstructionField::oe, "o"}, {InstructionField::lk, "l"},  {InstructionField::aa, "a"},
    {InstructionField::rc, "."}, {InstructionField::frc, "."},
};

bool isSuffix(InstructionField field)
{
    return std::ranges::any_of(suffixes, [field](const Suffix& suffix) { return suffix.field == field; });
}

bool contains(const std::vector<InstructionField>& fields, InstructionField field)
{
    return std::ranges::find(fields, field) != fields.end();
}

enum class OperandKind
{
    Plain,     // decimal
    Gpr,       // r5
    Fpr,       // f1
    CrField,   // cr7
    SignedImm, // sign-extended decimal
    Hex,       // 0xffff
};

struct OperandStyle
{
    InstructionField field;
    OperandKind kind;
};

// Fields not listed print as plain decimal numbers.
// clang-format off
constexpr OperandStyle operandStyles[] = {
    {InstructionField::rA, OperandKind::Gpr},       {InstructionField::rB, OperandKind::Gpr},
    {InstructionField::rD, OperandKind::Gpr},       {InstructionField::rS, OperandKind::Gpr},
    {InstructionField::frA, OperandKind::Fpr},      {InstructionField::frB, OperandKind::Fpr},
    {InstructionField::frC, OperandKind::Fpr},      {InstructionField::frD, OperandKind::Fpr},
    {InstructionField::frS, OperandKind::Fpr},
    {InstructionField::crfD, OperandKind::CrField}, {InstructionField::crfS, OperandKind::CrField},
    {InstructionField::d, OperandKind::SignedImm},  {InstructionField::simm, OperandKind::SignedImm},
    {InstructionField::bd, OperandKind::SignedImm}, {InstructionField::li, OperandKind::SignedImm},
    {InstructionField::qd, OperandKind::SignedImm},
    {InstructionField::uimm, OperandKind::Hex},     {InstructionField::crm, OperandKind::Hex},
    {InstructionField::fm, OperandKind::Hex},       {InstructionField::kcn, OperandKind::Hex},
};
// clang-format on

OperandKind operandKind(InstructionField field)
{
    const auto* style =
        std::ranges::find_if(operandStyles, [field](const OperandStyle& entry) { return entry.field == field; });
    // A field that has no entry reaches the end of the array, so the end must be ruled out before
    // style is read.
    return style == std::end(operandStyles) ? OperandKind::Plain : style->kind;
}

// Flips the sign bit, then subtracts its weight. With width 16, 0xFFF0 becomes 0x7FF0 (32752),
// less 32768 gives -16; 5 becomes 32773 and comes back as 5. The width must be at least 1, and
// value must have no bits above it.
int64_t signExtended(uint32_t value, uint32_t width)
{
    const uint64_t sign = uint64_t{1} << (width - 1);
    return static_cast<int64_t>((uint64_t{value} ^ sign)) - static_cast<int64_t>(sign);
}

std::string hexText(uint32_t value)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // The body runs before the test so that 0 still yields a digit, "0x0". Digits come lowest
    // first and go in at the front: 0x1F gives "f", then "1f".
    do
    {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// A register name: its letter and number. Appended rather than built with
// `"r" + std::to_string(n)`, which g++ 12 at -O2 warns about wrongly (-Wrestrict).
std::string registerText(const char* prefix, uint32_t number)
{
    std::string text = prefix;
    text += std::to_string(number);
    return text;
}

std::string operandText(const OperandValue& operand)
{
    const uint32_t value = operand.value;
    switch (operandKind(operand.field))
    {
    case OperandKind::Gpr:
        return registerText("r", value);
    case OperandKind::Fpr:
        return registerText("f", value);
    case OperandKind::CrField:
        return registerText("cr", value);
    case OperandKind::SignedImm:
        return std::to_string(signExtended(value, fieldWidth(operand.field)));
    case OperandKind::Hex:
        return hexText(value);
    case OperandKind::Plain:
        break;
    }
    return std::to_string(value);
}

} // namespace

const InstructionInfo* findRow(uint32_t word)
{
    return findRow(decodeTree(), word);
}

const InstructionInfo* findRow(const DecodeNode& root, uint32_t word)
{
    Match best;
    // Starting at depth 0 makes the depth of a match equal to the number of its row's conditions.
    walk(root, word, 0, best);
    return best.row;
}

DecodedWord decodeWord(uint32_t word)
{
    DecodedWord decoded;
    decoded.row = findRow(word);
    if (decoded.row == nullptr)
    {
        return decoded;
    }
    const InstructionInfo& row = *decoded.row;
    decoded.mnemonic = row.name;
    for (const Suffix& suffix : suffixes)
    {
        // The row must list the option as well as the word having the bit set: lk and rc are both
        // bit 31, so without the first test a "bl" would also gain a ".".
        if (contains(row.flags, suffix.field) && readField(word, suffix.field) != 0)
        {
            decoded.mnemonic += suffix.text;
        }
    }
    std::vector<InstructionField> seen;
    for (const std::vector<InstructionField>* list : {&row.write, &row.read, &row.flags})
    {
        for (InstructionField field : *list)
        {
            // Pseudo-fields such as xerCA have no bits to show. The seen test matters for rows
            // like lbzu, which both write and read rA: it prints rD, rA, d.
            if (!isBitField(field) || isSuffix(field) || contains(seen, field))
            {
                continue;
            }
            seen.push_back(field);
            decoded.operands.push_back({field, readField(word, field)});
        }
    }
    return decoded;
}

std::string instructionText(uint32_t word)
{
    const DecodedWord decoded = decodeWord(word);
    if (decoded.row == nullptr)
    {
        return "(unknown)";
    }
    std::string text = decoded.mnemonic;
    for (const OperandValue& operand : decoded.operands)
    {
        text += ' ';
        text += fieldName(operand.field);
        text += '=';
        text += operandText(operand);
    }
    return text;
}

} // namespace cpuprobe
