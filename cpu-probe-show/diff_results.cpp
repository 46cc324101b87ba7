// Comparing result files field by field.
#include "cpu-probe-show/diff_results.h"

#include "cpu-probe-show/register_slots.h"

#include <algorithm>
#include <iterator>

namespace
{

constexpr std::size_t labelWidth = 12;
constexpr std::size_t valueWidth = 42;

const RegisterState& state(const TestCase& test, RecordPart part)
{
    return part == RecordPart::Input ? test.input : test.output;
}

std::string fieldLabel(const FieldDifference& field)
{
    switch (field.part)
    {
    case RecordPart::Instr:
        return "instr";
    case RecordPart::Input:
        return fmt::format("input.{}", registerSlots[field.slot].name);
    case RecordPart::Output:
        break;
    }
    return fmt::format("output.{}", registerSlots[field.slot].name);
}

std::string fieldText(const TestCase& test, const FieldDifference& field)
{
    if (field.part == RecordPart::Instr)
    {
        return fmt::format("{:08x}", test.instr);
    }
    return slotText(state(test, field.part), field.slot);
}

void appendFieldJson(Buffer& out, const TestCase& test, const FieldDifference& field)
{
    if (field.part == RecordPart::Instr)
    {
        fmt::format_to(std::back_inserter(out), "{}", test.instr);
        return;
    }
    appendJsonSlot(out, state(test, field.part), field.slot);
}

const char* statusName(FileStatus status)
{
    switch (status)
    {
    case FileStatus::Agree:
        return "agree";
    case FileStatus::Differ:
        return "differ";
    case FileStatus::OnlyInA:
        return "only in a";
    case FileStatus::OnlyInB:
        return "only in b";
    case FileStatus::Unreadable:
        break;
    }
    return "unreadable";
}

} // namespace

FileComparison compareFiles(std::string name, const TestFile& a, const TestFile& b)
{
    FileComparison comparison;
    comparison.name = std::move(name);
    comparison.recordsA = a.tests.size();
    comparison.recordsB = b.tests.size();
    const std::size_t common = std::min(a.tests.size(), b.tests.size());
    for (std::size_t index = 0; index < common; ++index)
    {
        const TestCase& x = a.tests[index];
        const TestCase& y = b.tests[index];
        RecordDifference record{index, {}};
        if (x.instr != y.instr)
        {
            record.fields.push_back({RecordPart::Instr, 0});
        }
        for (const RecordPart part : {RecordPart::Input, RecordPart::Output})
        {
            for (std::size_t slot = 0; slot < registerSlots.size(); ++slot)
            {
                if (slotBits(state(x, part), slot) != slotBits(state(y, part), slot))
                {
                    record.fields.push_back({part, slot});
                }
            }
        }
        if (!record.fields.empty())
        {
            comparison.records.push_back(std::move(record));
        }
    }
    if (!comparison.records.empty() || comparison.recordsA != comparison.recordsB)
    {
        comparison.status = FileStatus::Differ;
    }
    return comparison;
}

void DiffSummary::add(const FileComparison& comparison)
{
    ++files;
    switch (comparison.status)
    {
    case FileStatus::Agree:
        ++agree;
        break;
    case FileStatus::Differ:
    case FileStatus::OnlyInA:
    case FileStatus::OnlyInB:
        ++differ;
        break;
    case FileStatus::Unreadable:
        ++unreadable;
        break;
    }
    recordsDiffer += comparison.records.size();
}

void appendDiffHeaderText(Buffer& out, std::string_view a, std::string_view b, const Colour& colour)
{
    fmt::format_to(std::back_inserter(out), "{}\n{}\n\n", colour.red(fmt::format("a: {}", a)),
                   colour.green(fmt::format("b: {}", b)));
}

void appendComparisonText(Buffer& out, const FileComparison& comparison, const TestFile& a, const TestFile& b,
                          const Colour& colour)
{
    auto to = std::back_inserter(out);
    switch (comparison.status)
    {
    case FileStatus::Agree:
    case FileStatus::Unreadable:
        return;
    case FileStatus::OnlyInA:
    case FileStatus::OnlyInB:
        fmt::format_to(to, "{}\n\n",
                       colour.bold(fmt::format("{}: {}", comparison.name, statusName(comparison.status))));
        return;
    case FileStatus::Differ:
        break;
    }
    if (comparison.recordsA != comparison.recordsB)
    {
        fmt::format_to(
            to, "{}\n\n",
            colour.bold(fmt::format("{}: a has {}, b has {}", comparison.name, counted(comparison.recordsA, "record"),
                                    counted(comparison.recordsB, "record"))));
    }
    for (const RecordDifference& record : comparison.records)
    {
        const TestCase& x = a.tests[record.index];
        const TestCase& y = b.tests[record.index];
        fmt::format_to(to, "{}\n",
                       colour.bold(fmt::format("{}: record {}: {:08x} {}", comparison.name, record.index, x.instr,
                                               instructionText(x.instr))));
        fmt::format_to(to, "  {}{}b\n", padded("", labelWidth), padded("a", valueWidth));
        for (const FieldDifference& field : record.fields)
        {
            const std::string valueA = fieldText(x, field);
            fmt::format_to(to, "  {}{}{}{}\n", padded(fieldLabel(field), labelWidth), colour.red(valueA),
                           std::string(valueA.size() < valueWidth ? valueWidth - valueA.size() : 1, ' '),
                           colour.green(fieldText(y, field)));
        }
        out.push_back('\n');
    }
}

void appendSummaryText(Buffer& out, const DiffSummary& summary)
{
    fmt::format_to(std::back_inserter(out),
                   "summary: files {}, agree {}, differ {}, unreadable {}, differing records {}\n", summary.files,
                   summary.agree, summary.differ, summary.unreadable, summary.recordsDiffer);
}

void appendDiffHeaderJson(Buffer& out, std::string_view a, std::string_view b)
{
    fmt::format_to(std::back_inserter(out), "{{\"a\": ");
    appendJsonString(out, a);
    fmt::format_to(std::back_inserter(out), ", \"b\": ");
    appendJsonString(out, b);
    fmt::format_to(std::back_inserter(out), ", \"files\": [");
}

void appendComparisonJson(Buffer& out, const FileComparison& comparison, const TestFile& a, const TestFile& b,
                          bool first)
{
    auto to = std::back_inserter(out);
    fmt::format_to(to, "{}\n{{\"name\": ", first ? "" : ",");
    appendJsonString(out, comparison.name);
    fmt::format_to(to, ", \"status\": \"{}\"", statusName(comparison.status));
    switch (comparison.status)
    {
    case FileStatus::Unreadable:
        fmt::format_to(to, ", \"error\": ");
        appendJsonString(out, comparison.error);
        out.push_back('}');
        return;
    case FileStatus::OnlyInA:
    case FileStatus::OnlyInB:
        out.push_back('}');
        return;
    case FileStatus::Agree:
    case FileStatus::Differ:
        break;
    }
    fmt::format_to(to, ", \"records\": {{\"a\": {}, \"b\": {}}}, \"differences\": [", comparison.recordsA,
                   comparison.recordsB);
    const char* separator = "\n";
    for (const RecordDifference& record : comparison.records)
    {
        const TestCase& x = a.tests[record.index];
        const TestCase& y = b.tests[record.index];
        fmt::format_to(to, "{}{{\"index\": {}, \"instr\": {}, \"decoded\": ", separator, record.index, x.instr);
        appendJsonDecoded(out, x.instr);
        fmt::format_to(to, ", \"fields\": [");
        const char* fieldSeparator = "";
        for (const FieldDifference& field : record.fields)
        {
            fmt::format_to(to, "{}{{\"field\": \"{}\", \"a\": ", fieldSeparator, fieldLabel(field));
            appendFieldJson(out, x, field);
            fmt::format_to(to, ", \"b\": ");
            appendFieldJson(out, y, field);
            out.push_back('}');
            fieldSeparator = ", ";
        }
        fmt::format_to(to, "]}}");
        separator = ",\n";
    }
    fmt::format_to(to, "{}]}}", comparison.records.empty() ? "" : "\n");
}

void appendSummaryJson(Buffer& out, const DiffSummary& summary)
{
    fmt::format_to(std::back_inserter(out),
                   "{}],\n\"summary\": {{\"files\": {}, \"agree\": {}, \"differ\": {}, \"unreadable\": {}, "
                   "\"recordsDiffer\": {}}}}}\n",
                   summary.files == 0 ? "" : "\n", summary.files, summary.agree, summary.differ, summary.unreadable,
                   summary.recordsDiffer);
}
