// Reading the list of known deviations and matching records against it.
#include "cpu-probe-show/deviation_mask.h"

#include "common/decode_word.h"
#include "common/host_text.h"
#include "common/register_slots.h"
#include "cpu-probe-show/register_bits.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <fstream>
#include <sstream>

using namespace cpuprobe;

namespace
{

using enum InstructionField;

// A carriage return counts as blank, so a list with CRLF line ends reads the same. Text of blanks
// alone gives an empty string.
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Empty items are dropped, so "a,,b" gives a and b, and the result may be empty.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream stream{text};
    for (std::string part; std::getline(stream, part, separator);)
    {
        if (const std::string item = trimmed(part); !item.empty())
        {
            parts.push_back(item);
        }
    }
    return parts;
}

constexpr InstructionField roles[] = {frA, frB, frC, frS, frD, rA, rB, rS, rD};

// Returns invalid for an unknown name. holds reads that same value as an RN condition, so load
// must refuse it for any other role.
InstructionField roleNamed(std::string_view name)
{
    for (InstructionField role : roles)
    {
        if (fieldName(role) == name)
        {
            return role;
        }
    }
    return invalid;
}

bool isClass(std::string_view value)
{
    return value == "nan" || value == "snan" || value == "qnan" || value == "zero" || value == "inf" || value == "tiny";
}

// At most 16 digits fit in 64 bits, so the std::stoull in holds can neither overflow nor meet a
// stray character.
bool isHex(std::string_view value)
{
    return (value.size() == 8 || value.size() == 16) &&
           value.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The sign is masked off first, so -0 is zero and -inf is inf. The top fraction bit tells the NaN
// kinds apart: 0x7FF8000000000000 is qnan, 0x7FF0000000000001 is snan. A name not tested falls
// through to tiny, so callers check isClass first.
bool matchesClass(std::string_view name, uint64_t bits)
{
    const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFF;
    const bool nan = magnitude > 0x7FF0000000000000;
    if (name == "nan")
    {
        return nan;
    }
    if (name == "snan")
    {
        return nan && (bits & 0x0008000000000000) == 0;
    }
    if (name == "qnan")
    {
        return nan && (bits & 0x0008000000000000) != 0;
    }
    if (name == "zero")
    {
        return magnitude == 0;
    }
    if (name == "inf")
    {
        return magnitude == 0x7FF0000000000000;
    }
    return magnitude != 0 && magnitude < 0x3810000000000000; // below 2^-126
}

// The register number the word puts in the field, as an index into gpr or fpr; -1 outside the record.
int registerIndex(uint32_t word, InstructionField field)
{
    const uint32_t number = readField(word, field);
    const bool floating = field == frA || field == frB || field == frC || field == frS || field == frD;
    // Indexes 0 to 3 are f1 to f4 or r3 to r6: f2 gives 1, r6 gives 3, and r7 gives 4 and so -1.
    // Register 0 comes out negative and is refused too.
    const int index = static_cast<int>(number) - (floating ? 1 : 3);
    return index >= 0 && index < 4 ? index : -1;
}

} // namespace

bool DeviationMask::holds(const Condition& condition, const TestCase& record)
{
    if (condition.role == invalid)
    {
        // The low two bits as text, "0" to "3", the form load accepts for RN.
        const std::string mode = std::to_string(record.input.aux1 & 3);
        return std::ranges::find(condition.values, mode) != condition.values.end();
    }
    const DecodedWord decoded = decodeWord(record.instr);
    // The bits at a field's position read as some number in any word, so the register counts only
    // if the instruction really has that operand.
    const bool named = std::ranges::any_of(decoded.operands, [&](const OperandValue& operand)
                                           { return operand.field == condition.role; });
    const int index = named ? registerIndex(record.instr, condition.role) : -1;
    if (index < 0)
    {
        return false;
    }
    const bool floating = fieldName(condition.role).starts_with('f');
    const auto slot = static_cast<std::size_t>(index);
    const uint64_t bits = floating ? std::bit_cast<uint64_t>(record.input.fpr[slot]) : record.input.gpr[slot];
    for (const std::string& value : condition.values)
    {
        // A class never matches an integer register. Hex is compared as a whole 64-bit number, so
        // 3F800000 equals only 0x000000003F800000.
        if (isClass(value) ? floating && matchesClass(value, bits) : std::stoull(value, nullptr, 16) == bits)
        {
            return true;
        }
    }
    return false;
}

// Each line holds instructions, cases, field and parts, then a fifth column that must be there but
// is not interpreted here. Entries are appended to entries_; a bad line stops the load with the
// reason in error, and entries from earlier lines stay.
bool DeviationMask::load(const std::string& path, std::string& error)
{
    std::ifstream stream{hostPath(path)};
    if (!stream)
    {
        error = path + ": cannot be read";
        return false;
    }
    std::size_t number = 0;
    for (std::string line; std::getline(stream, line);)
    {
        ++number;
        // A # cuts the line wherever it stands, so no column can contain one. Skipped lines are
        // still counted, which keeps the number in an error right.
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty())
        {
            continue;
        }
        const auto fail = [&](const std::string& why)
        {
            error = path;
            error += ": line " + std::to_string(number) + ": ";
            error += why;
            return false;
        };
        std::vector<std::string> columns;
        std::istringstream cells{line};
        for (std::string cell; std::getline(cells, cell, '|');)
        {
            columns.push_back(trimmed(cell));
        }
        // std::getline yields no cell after a final separator, so "a|b|c|d|" has four columns and
        // is refused.
        if (columns.size() != 5)
        {
            return fail("an entry has five columns separated by |");
        }
        Entry entry;
        if (columns[0] != "*")
        {
            entry.rows = split(columns[0], ',');
            for (const std::string& row : entry.rows)
            {
                if (std::ranges::none_of(instructionTable().rows,
                                         [&](const InstructionInfo& info) { return info.name == row; }))
                {
                    return fail("no instruction is named " + row);
                }
            }
        }
        if (columns[1] != "any")
        {
            // Spaces separate conditions and commas separate values: "frA=snan,qnan RN=0" gives
            // two conditions, which must both hold, the first through either value. A space after
            // a comma would start a new condition.
            for (const std::string& text : split(columns[1], ' '))
            {
                const std::size_t equals = text.find('=');
                if (equals == std::string::npos)
                {
                    return fail("a case is any or ROLE=VALUE,...: " + text);
                }
                Condition condition;
                const std::string role = text.substr(0, equals);
                condition.values = split(text.substr(equals + 1), ',');
                if (role != "RN")
                {
                    condition.role = roleNamed(role);
                    if (condition.role == invalid)
                    {
                        return fail("no operand role " + role);
                    }
                }
                for (const std::string& value : condition.values)
                {
                    const bool good = role == "RN" ? value.size() == 1 && value[0] >= '0' && value[0] <= '3'
                                                   : isClass(value) || isHex(value);
                    if (!good)
                    {
                        std::string why = "not a value of " + role;
                        why += ": " + value;
                        return fail(why);
                    }
                }
                if (condition.values.empty())
                {
                    return fail(role + " needs a value");
                }
                entry.conditions.push_back(condition);
            }
        }
        const std::string& field = columns[2];
        if (field == "output.frD" || field == "output.rD")
        {
            // The register differs from word to word, so only the role is stored and masks works
            // out the slot for each record.
            entry.target = field == "output.frD" ? frD : rD;
        }
        else
        {
            // Skips the 7 characters of "output."; std::min keeps substr from throwing on a
            // shorter field, which the prefix test then refuses.
            const auto slot = std::ranges::find(registerSlots, field.substr(std::min(field.size(), std::size_t{7})),
                                                &RegisterSlot::name);
            if (!field.starts_with("output.") || slot == registerSlots.end())
            {
                return fail("not a field of a result: " + field);
            }
            entry.slot = static_cast<std::size_t>(slot - registerSlots.begin());
        }
        if (columns[3] == "all")
        {
            entry.all = true;
        }
        else
        {
            for (const std::string& name : split(columns[3], ' '))
            {
                bool found = false;
                // Part names are looked up on the first slot of the kind, 8 for fpr and 4 for gpr,
                // as the real register is known only per record.
                const std::size_t slot = entry.target == frD ? 8 : (entry.target == rD ? 4 : entry.slot);
                const auto parts = bitParts(slot);
                for (std::size_t k = 0; k < parts.size(); ++k)
                {
                    if (parts[k].name == name)
                    {
                        // Bit k stands for part k of bitParts, so parts 0 and 2 give 5.
                        entry.parts |= 1U << k;
                        found = true;
                    }
                }
                if (!found)
                {
                    std::string why = field;
                    why += " has no part named " + name;
                    return fail(why);
                }
            }
        }
        entries_.push_back(std::move(entry));
    }
    return true;
}

// Matching entries pool their parts: if parts 0 and 2 differ (5), one entry covering 1 and another
// covering 4 mask the difference together. Differences outside the output are never masked.
bool DeviationMask::masks(const TestCase& record, const FieldDifference& field, uint32_t differing) const
{
    if (field.part != RecordPart::Output)
    {
        return false;
    }
    const DecodedWord decoded = decodeWord(record.instr);
    uint32_t covered = 0;
    for (const Entry& entry : entries_)
    {
        // An empty rows list applies to any word; a list with names cannot match a word that
        // decodes to no instruction.
        if (!entry.rows.empty() &&
            (decoded.row == nullptr || std::ranges::find(entry.rows, decoded.row->name) == entry.rows.end()))
        {
            continue;
        }
        std::size_t slot = entry.slot;
        if (entry.target != invalid)
        {
            const int index = registerIndex(record.instr, entry.target);
            const bool named = std::ranges::any_of(decoded.operands, [&](const OperandValue& operand)
                                                   { return operand.field == entry.target; });
            if (!named || index < 0)
            {
                continue;
            }
            // frD = f3 has index 2 and so slot 10; rD = r3 has index 0 and so slot 4.
            slot = static_cast<std::size_t>(index) + (entry.target == frD ? 8 : 4);
        }
        if (slot != field.slot || !std::ranges::all_of(entry.conditions, [&](const Condition& condition)
                                                       { return holds(condition, record); }))
        {
            continue;
        }
        if (entry.all)
        {
            return true;
        }
        covered |= entry.parts;
    }
    // When differing is 0, no entry that lists parts can mask the field; only one marked all can,
    // through the return above.
    return differing != 0 && (differing & ~covered) == 0;
}

// Removes masked fields, then the records left with none. Each record.index must be valid in both
// files. Conditions are judged on the record from a alone; the one from b serves to find which
// parts differ.
void applyMask(FileComparison& comparison, const TestFile& a, const TestFile& b, const DeviationMask& mask)
{
    std::vector<RecordDifference> kept;
    for (RecordDifference& record : comparison.records)
    {
        const TestCase& x = a.tests[record.index];
        const TestCase& y = b.tests[record.index];
        std::erase_if(record.fields,
                      [&](const FieldDifference& field) { return mask.masks(x, field, differingParts(field, x, y)); });
        if (record.fields.empty())
        {
            ++comparison.maskedRecords;
        }
        else
        {
            kept.push_back(std::move(record));
        }
    }
    comparison.records = std::move(kept);
    // Unequal record counts keep the status at Differ even when no record is left, since a mask
    // entry covers fields, not absent records.
    if (comparison.status == FileStatus::Differ && comparison.records.empty() &&
        comparison.recordsA == comparison.recordsB)
    {
        comparison.status = FileStatus::Agree;
    }
}
