// Counting differing fields per instruction and printing them as one table.
#include "cpu-probe-show/diff_table.h"

#include "common/decode_word.h"
#include "common/register_slots.h"
#include "cpu-probe-show/register_bits.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <tuple>

using namespace cpuprobe;

namespace
{

// Counts differing fields per instruction form and prints the counts as one table. DiffTable::add
// merges each comparison into rows keyed by form and field, reading the words from the two files
// it was made from; sortedRows copies the rows out in display order for appendTableText or
// appendTableJson. A row's parts are a bit set in which bit k stands for entry k of the list given
// here, which is empty for the instruction word because its slot means nothing.
std::span<const BitPart> partsOf(const FieldDifference& field)
{
    return field.part == RecordPart::Instr ? std::span<const BitPart>{} : bitParts(field.slot);
}

// Names the parts whose bits are set: 5, binary 101, names parts 0 and 2. They are gathered over
// all cases of the row and need not have differed in the same record.
std::string bitsText(const TableRow& row)
{
    std::string text;
    const auto parts = partsOf(row.field);
    for (std::size_t k = 0; k < parts.size(); ++k)
    {
        if ((row.parts >> k & 1U) != 0)
        {
            text += text.empty() ? "" : " ";
            text += parts[k].name;
        }
    }
    return text;
}

} // namespace

std::string instructionForm(uint32_t word)
{
    const DecodedWord decoded = decodeWord(word);
    // An empty result tells the caller that the word does not decode.
    if (decoded.row == nullptr)
    {
        return {};
    }
    for (const char* recordOnly : {"addicx", "stwcx"})
    {
        if (decoded.row->name == recordOnly)
        {
            return decoded.row->name.substr(0, decoded.row->name.size() - 1) + ".";
        }
    }
    // These two rows are named without the dot that belongs to the instruction: "andi" becomes
    // "andi.".
    if (decoded.row->name == "andi" || decoded.row->name == "andis")
    {
        return decoded.row->name + ".";
    }
    return decoded.mnemonic;
}

void DiffTable::add(const FileComparison& comparison, const TestFile& a, const TestFile& b)
{
    for (const RecordDifference& record : comparison.records)
    {
        const TestCase& x = a.tests[record.index];
        // The form as side a's word decodes, so that add, addo, add. and addo. count apart.
        const std::string word = instructionForm(x.instr);
        // Words that do not decode are counted under the file's name.
        const std::string form = word.empty() ? comparison.name : word;
        for (const FieldDifference& field : record.fields)
        {
            // The same form and field in another record or file lands on the same row, so its
            // cases add up and its parts are ORed together.
            TableRow& row = rows_[{form, fieldOrder(field)}];
            row.instruction = form;
            row.field = field;
            ++row.cases;
            row.parts |= differingParts(field, x, b.tests[record.index]);
        }
    }
}

std::vector<TableRow> DiffTable::sortedRows() const
{
    std::vector<TableRow> rows;
    for (const auto& [key, row] : rows_)
    {
        rows.push_back(row);
    }
    // The swapped cases put the larger count first: 7 comes before 3. Equal counts go by form,
    // then by field order. The tuples refer to the temporary fieldOrder results, which live until
    // the comparison is done.
    std::ranges::sort(rows,
                      [](const TableRow& x, const TableRow& y)
                      {
                          return std::forward_as_tuple(y.cases, x.instruction, fieldOrder(x.field)) <
                                 std::forward_as_tuple(x.cases, y.instruction, fieldOrder(y.field));
                      });
    return rows;
}

void appendTableText(text::TextSink& out, const std::vector<TableRow>& rows)
{
    if (rows.empty())
    {
        return;
    }
    std::size_t casesWidth = std::string_view{"cases"}.size();
    std::size_t instructionWidth = std::string_view{"form"}.size();
    std::size_t fieldWidth = std::string_view{"output.aux1"}.size();
    for (const TableRow& row : rows)
    {
        // A column grows only when a value outgrows its heading: 100000 widens "cases" from 5 to
        // 6.
        casesWidth = std::max(casesWidth, fmt::formatted_size("{}", row.cases));
        instructionWidth = std::max(instructionWidth, row.instruction.size());
    }
    out.format("{:>{}}  {:<{}}  {:<{}}  bits\n", "cases", casesWidth, "form", instructionWidth, "field", fieldWidth);
    for (const TableRow& row : rows)
    {
        const std::string bits = bitsText(row);
        std::string line = fmt::format("{:>{}}  {:<{}}  {:<{}}  {}", row.cases, casesWidth, row.instruction,
                                       instructionWidth, fieldLabel(row.field), fieldWidth, bits);
        // Removes the padding left when a row has no bits. The count is always in the line, so the
        // search finds a character to keep.
        line.erase(line.find_last_not_of(' ') + 1);
        out.format("{}\n", line);
    }
    out.push_back('\n');
}

void appendTableJson(text::TextSink& out, const std::vector<TableRow>& rows)
{
    out.format("\"table\": [");
    const char* separator = "\n";
    for (const TableRow& row : rows)
    {
        out.format("{}{{", separator);
        appendJsonName(out, "form", row.instruction);
        out.format(", \"field\": \"{}\", \"cases\": {}, \"bits\": [", fieldLabel(row.field), row.cases);
        const auto parts = partsOf(row.field);
        const char* partSeparator = "";
        for (std::size_t k = 0; k < parts.size(); ++k)
        {
            if ((row.parts >> k & 1U) != 0)
            {
                out.format("{}\"{}\"", partSeparator, parts[k].name);
                partSeparator = ", ";
            }
        }
        out.format("]}}");
        separator = ",\n";
    }
    // The trailing comma requires another member to follow; without rows the array is "[]".
    out.format("{}],\n", rows.empty() ? "" : "\n");
}
