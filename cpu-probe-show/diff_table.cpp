// Counting differing fields per instruction and printing them as one table.
#include "cpu-probe-show/diff_table.h"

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

std::span<const BitPart> partsOf(const FieldDifference& field)
{
    return field.part == RecordPart::Instr ? std::span<const BitPart>{} : bitParts(field.slot);
}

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

void DiffTable::add(const FileComparison& comparison, const TestFile& a, const TestFile& b)
{
    // One slot per field of a record: instr, twelve inputs, twelve outputs.
    std::array<TableRow, 1 + 2 * registerSlots.size()> counts{};
    for (const RecordDifference& record : comparison.records)
    {
        for (const FieldDifference& field : record.fields)
        {
            TableRow& row = counts[fieldOrder(field)];
            row.field = field;
            ++row.cases;
            row.parts |= differingParts(field, a.tests[record.index], b.tests[record.index]);
        }
    }
    for (TableRow& row : counts)
    {
        if (row.cases != 0)
        {
            row.instruction = comparison.name;
            rows_.push_back(std::move(row));
        }
    }
}

std::vector<TableRow> DiffTable::sortedRows() const
{
    std::vector<TableRow> rows = rows_;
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
    std::size_t instructionWidth = std::string_view{"instruction"}.size();
    std::size_t fieldWidth = std::string_view{"output.aux1"}.size();
    for (const TableRow& row : rows)
    {
        casesWidth = std::max(casesWidth, fmt::formatted_size("{}", row.cases));
        instructionWidth = std::max(instructionWidth, row.instruction.size());
    }
    out.format("{:>{}}  {:<{}}  {:<{}}  bits\n", "cases", casesWidth, "instruction", instructionWidth, "field",
               fieldWidth);
    for (const TableRow& row : rows)
    {
        const std::string bits = bitsText(row);
        std::string line = fmt::format("{:>{}}  {:<{}}  {:<{}}  {}", row.cases, casesWidth, row.instruction,
                                       instructionWidth, fieldLabel(row.field), fieldWidth, bits);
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
        appendJsonName(out, "instruction", row.instruction);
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
    out.format("{}],\n", rows.empty() ? "" : "\n");
}
