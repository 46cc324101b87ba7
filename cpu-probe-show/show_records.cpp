// Listing records: one block of register lines per record.
#include "cpu-probe-show/show_records.h"

#include "common/printable.h"
#include "common/register_slots.h"
#include "cpu-probe-show/record_file.h"

#include <algorithm>
#include <iterator>
#include <utility>

using namespace cpuprobe;

namespace
{

// Lists one test or result file as text or as JSON, appending everything to the caller's sink.
// Both forms first ask whether the file holds results, which decides once for all its records
// whether outputs are shown. They then take an index range from the optional record number and
// skip the records the filter refuses. Records keep their index in the file, so a selection never
// renumbers them.
constexpr std::size_t labelWidth = 6;
// Wide enough for 16 hex digits and the longest shortest-form double ("-2.2250738585072014e-308").
constexpr std::size_t valueWidth = 42;

// The indices [first, end) to list.
std::pair<std::size_t, std::size_t> listed(const TestFile& file, std::optional<std::size_t> record)
{
    const std::size_t size = file.tests.size();
    // A record past the end gives an empty range instead of an error: with 3 records, record 1
    // gives [1, 2) and record 9 gives [3, 3). The largest std::size_t wraps to 0 when 1 is added,
    // which still leaves the loops nothing to visit.
    return record ? std::pair{std::min(*record, size), std::min(*record + 1, size)} : std::pair{std::size_t{0}, size};
}

void appendRecordText(text::TextSink& out, std::size_t index, const TestCase& test, bool results, const Colour& colour)
{
    out.format("{}\n",
               colour.bold(fmt::format("record {}: {:08x} {}", index, test.instr, instructionText(test.instr))));
    out.format("  {}{}\n", padded("", labelWidth), results ? padded("input", valueWidth) + "output" : "input");
    const RegisterSlots changed = differingSlots(test.input, test.output);
    for (std::size_t slot = 0; slot < registerSlots.size(); ++slot)
    {
        const std::string label = padded(registerSlots[slot].name, labelWidth);
        const std::string input = slotText(test.input, slot);
        if (!results)
        {
            out.format("  {}{}\n", label, input);
            continue;
        }
        // Padding comes before colouring, so that escape sequences never count towards the column
        // widths.
        const std::string line = label + padded(input, valueWidth) + slotText(test.output, slot);
        if (changed[slot])
        {
            // The mark takes the place of the two leading spaces, which keeps the columns aligned.
            out.format("{}\n", colour.yellow("* " + line));
        }
        else
        {
            out.format("  {}\n", line);
        }
    }
    out.push_back('\n');
}

} // namespace

void appendFileText(text::TextSink& out, std::string_view path, const TestFile& file, const Colour& colour,
                    std::optional<std::size_t> record, const RecordFilter& keep)
{
    const bool results = hasResults(file);
    out.format("{}\n\n", colour.bold(fmt::format("{}: {} file, {}", printable(path), results ? "result" : "test",
                                                 counted(file.tests.size(), "record"))));
    const auto [first, end] = listed(file, record);
    for (std::size_t index = first; index < end; ++index)
    {
        // An empty std::function throws when called, so it is tested first.
        if (keep && !keep(file.tests[index]))
        {
            continue;
        }
        appendRecordText(out, index, file.tests[index], results, colour);
    }
}

void appendFileJson(text::TextSink& out, std::string_view path, const TestFile& file, std::optional<std::size_t> record,
                    const RecordFilter& keep)
{
    const bool results = hasResults(file);
    out.push_back('{');
    appendJsonName(out, "path", path);
    out.format(", \"results\": {}, \"records\": [", results);
    const auto [first, end] = listed(file, record);
    // Stays empty until a record is written. It is set after the filter, so refused records leave
    // no stray comma.
    const char* separator = "";
    for (std::size_t index = first; index < end; ++index)
    {
        const TestCase& test = file.tests[index];
        if (keep && !keep(test))
        {
            continue;
        }
        out.format("{}\n{{\"index\": {}, \"instr\": {}, \"decoded\": ", separator, index, test.instr);
        separator = ",";
        appendJsonDecoded(out, test.instr);
        out.format(", \"input\": ");
        appendJsonState(out, test.input);
        if (results)
        {
            out.format(", \"output\": ");
            appendJsonState(out, test.output);
            out.format(", \"changed\": [");
            const char* slotSeparator = "";
            const RegisterSlots changed = differingSlots(test.input, test.output);
            for (std::size_t slot = 0; slot < registerSlots.size(); ++slot)
            {
                if (changed[slot])
                {
                    out.format("{}\"{}\"", slotSeparator, registerSlots[slot].name);
                    slotSeparator = ", ";
                }
            }
            out.push_back(']');
        }
        out.push_back('}');
    }
    // An empty separator here means that no record was written, and the list closes as [].
    // Otherwise the bracket goes on a line of its own.
    out.format("{}]}}", *separator == '\0' ? "" : "\n");
}

void appendErrorJson(text::TextSink& out, std::string_view path, std::string_view error)
{
    // No newline follows the object, since it may stand alone or inside a list; the caller ends
    // the line.
    out.push_back('{');
    appendJsonName(out, "path", path);
    out.format(", \"error\": ");
    appendJsonString(out, error);
    out.push_back('}');
}
