// Comparing result files field by field.
#include "cpu-probe-show/diff_results.h"

#include "common/printable.h"
#include "common/register_slots.h"
#include "cpu-probe-show/register_bits.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <span>

using namespace cpuprobe;

namespace
{

// Compares two result files record by record, bit for bit, and writes the outcome as text or JSON.
// compareFiles yields a FileComparison that holds record indices and field positions but no
// register values, so the append functions need the same two files again, in the same order, to
// look the values up. DiffSummary::add turns comparisons into totals. The JSON comes in pieces
// that are valid only in sequence: the header opens the object and its "files" array, each
// comparison adds one element, appendFilesEndJson closes the array and appendSummaryJson closes
// the object.
constexpr std::size_t labelWidth = 12;
// Width of side a's value column. A longer value is not cut; it pushes side b's value to the
// right.
constexpr std::size_t valueWidth = 42;

// Every part other than Input yields the output state, so callers have to deal with Instr before
// they get here.
const RegisterState& state(const TestCase& test, RecordPart part)
{
    return part == RecordPart::Input ? test.input : test.output;
}

std::string fieldText(const TestCase& test, const FieldDifference& field)
{
    if (field.part == RecordPart::Instr)
    {
        return fmt::format("{:08x}", test.instr);
    }
    return slotText(state(test, field.part), field.slot);
}

void appendFieldJson(text::TextSink& out, const TestCase& test, const FieldDifference& field)
{
    if (field.part == RecordPart::Instr)
    {
        out.format("{}", test.instr);
        return;
    }
    appendJsonSlot(out, state(test, field.part), field.slot);
}

// Rows of slots for the input state of a differing record, so that the case can be run again from the text.
constexpr std::size_t inputRows[][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 12, 12}, {10, 11, 12, 12}};

// Writes side a's or b's registers with full hex digits, since a decimal floating-point value
// alone would not show a NaN's payload.
void appendInputText(text::TextSink& out, const RegisterState& input)
{
    const char* label = "input";
    for (const auto& row : inputRows)
    {
        out.format("  {}", padded(label, labelWidth));
        const char* separator = "";
        for (const std::size_t slot : row)
        {
            // The filler 12 in inputRows ends a short row only while it equals
            // registerSlots.size(). If the number of slots changes, inputRows has to change with
            // it.
            if (slot == registerSlots.size())
            {
                break;
            }
            const uint64_t bits = slotBits(input, slot);
            if (registerSlots[slot].kind == SlotKind::Word)
            {
                out.format("{}{}={:08x}", separator, registerSlots[slot].name, bits);
            }
            else
            {
                out.format("{}{}={:016x} ({})", separator, registerSlots[slot].name, bits, std::bit_cast<double>(bits));
            }
            separator = " ";
        }
        out.push_back('\n');
        // Only the first row carries the label; the rows below pad an empty one to the same width,
        // which keeps the registers aligned.
        label = "";
    }
}

// Keeps the low 32 bits of the slot, which is what the part masks are applied to. Not for instr
// fields, which state() would take for output.
uint32_t partWord(const TestCase& test, const FieldDifference& field)
{
    return static_cast<uint32_t>(slotBits(state(test, field.part), field.slot));
}

// The names go into both the text and the JSON, so rewording one changes what readers of the JSON
// see.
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

// The number is unique for each field, which lets the table use it as a key. With 12 slots, instr
// is 0, input slot 3 is 1 + 3 = 4 and output slot 3 is 1 + 12 + 3 = 16.
std::size_t fieldOrder(const FieldDifference& field)
{
    switch (field.part)
    {
    case RecordPart::Instr:
        return 0;
    case RecordPart::Input:
        return 1 + field.slot;
    case RecordPart::Output:
        break;
    }
    return 1 + registerSlots.size() + field.slot;
}

// XORs the two words and tests each part's mask against the result. For words 0x00100000 and
// 0x00300000 the XOR is 0x00200000, so a part 2 with mask 0x00F00000 sets bit 2 and the result is
// 4. A difference outside every mask sets no bit, so 0 does not mean that the field agrees.
uint32_t differingParts(const FieldDifference& field, const TestCase& x, const TestCase& y)
{
    // The slot of an instr field is a placeholder 0; without this return the parts of register
    // slot 0 would be used.
    if (field.part == RecordPart::Instr)
    {
        return 0;
    }
    const auto parts = bitParts(field.slot);
    uint32_t differing = 0;
    for (std::size_t k = 0; k < parts.size(); ++k)
    {
        if (((partWord(x, field) ^ partWord(y, field)) & parts[k].mask) != 0)
        {
            // One bit per part, so a slot can have at most 32 parts.
            differing |= 1U << k;
        }
    }
    return differing;
}

FileComparison compareFiles(std::string name, const TestFile& a, const TestFile& b, std::optional<std::size_t> record)
{
    FileComparison comparison;
    comparison.name = std::move(name);
    comparison.recordsA = a.tests.size();
    comparison.recordsB = b.tests.size();
    const std::size_t common = std::min(a.tests.size(), b.tests.size());
    // Both ends are clamped to the records the files share. With 3 in common, record 2 gives the
    // range 2 to 3, and record 5 gives 3 to 3, which compares nothing. For the largest size_t the
    // + 1 wraps to 0, and the range is still empty.
    const std::size_t first = record ? std::min(*record, common) : 0;
    const std::size_t end = record ? std::min(*record + 1, common) : common;
    for (std::size_t index = first; index < end; ++index)
    {
        const TestCase& x = a.tests[index];
        const TestCase& y = b.tests[index];
        RecordDifference difference{index, {}};
        if (x.instr != y.instr)
        {
            difference.fields.push_back({RecordPart::Instr, 0});
        }
        // Input before output, after instr, gives the fields the same order as fieldOrder.
        for (const RecordPart part : {RecordPart::Input, RecordPart::Output})
        {
            const RegisterSlots differing = differingSlots(state(x, part), state(y, part));
            for (std::size_t slot = 0; slot < registerSlots.size(); ++slot)
            {
                if (differing[slot])
                {
                    difference.fields.push_back({part, slot});
                }
            }
        }
        if (!difference.fields.empty())
        {
            comparison.records.push_back(std::move(difference));
        }
    }
    // A difference in counts is enough, so a file can have status Differ with no records listed.
    // Otherwise the status keeps its default, Agree.
    if (!comparison.records.empty() || comparison.recordsA != comparison.recordsB)
    {
        comparison.status = FileStatus::Differ;
    }
    return comparison;
}

// Adds one file to the totals, in exactly one of agree, differ and unreadable. It does not set
// masked; whoever applies a mask has to, or the summaries leave out the masked count.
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
    recordsMasked += comparison.maskedRecords;
}

void appendDiffHeaderText(text::TextSink& out, std::string_view a, std::string_view b, const Colour& colour,
                          const SideLabels& labels)
{
    out.format("{}\n{}\n\n", colour.red(fmt::format("{}: {}", printable(labels.a), printable(a))),
               colour.green(fmt::format("{}: {}", printable(labels.b), printable(b))));
}

void appendComparisonNoteText(text::TextSink& out, const FileComparison& comparison, const Colour& colour)
{
    switch (comparison.status)
    {
    case FileStatus::Agree:
    case FileStatus::Unreadable:
        return;
    case FileStatus::OnlyInA:
    case FileStatus::OnlyInB:
        out.format("{}\n",
                   colour.bold(fmt::format("{}: {}", printable(comparison.name), statusName(comparison.status))));
        return;
    case FileStatus::Differ:
        break;
    }
    // Reached only for files that differ. Equal counts need no note, because the record blocks
    // show the differences.
    if (comparison.recordsA != comparison.recordsB)
    {
        out.format("{}\n", colour.bold(fmt::format("{}: a has {}, b has {}", printable(comparison.name),
                                                   counted(comparison.recordsA, "record"),
                                                   counted(comparison.recordsB, "record"))));
    }
}

void appendComparisonText(text::TextSink& out, const FileComparison& comparison, const TestFile& a, const TestFile& b,
                          const Colour& colour, const SideLabels& labels)
{
    // The count of characters appended tells whether a note was written, so the empty line follows
    // only a real note.
    const uint64_t noteStart = out.appended();
    appendComparisonNoteText(out, comparison, colour);
    if (out.appended() != noteStart)
    {
        out.push_back('\n');
    }
    if (comparison.status != FileStatus::Differ)
    {
        return;
    }
    for (const RecordDifference& record : comparison.records)
    {
        const TestCase& x = a.tests[record.index];
        const TestCase& y = b.tests[record.index];
        // The heading and the input rows come from side a. Where side b has another word or input,
        // the field lines below show it.
        out.format("{}\n", colour.bold(fmt::format("{}: record {}: {:08x} {}", printable(comparison.name), record.index,
                                                   x.instr, instructionText(x.instr))));
        appendInputText(out, x.input);
        out.format("  {}{}{}\n", padded("", labelWidth), padded(printable(labels.a), valueWidth), printable(labels.b));
        // The padding is worked out from the bare value, before colour codes are added, since
        // those would count as visible width. An 8-character value gets 34 spaces; one of 42 or
        // more gets a single space.
        const auto line = [&](const std::string& label, const std::string& valueA, const std::string& valueB)
        {
            out.format("  {}{}{}{}\n", padded(label, labelWidth), colour.red(valueA),
                       std::string(valueA.size() < valueWidth ? valueWidth - valueA.size() : 1, ' '),
                       colour.green(valueB));
        };
        for (const FieldDifference& field : record.fields)
        {
            line(fieldLabel(field), fieldText(x, field), fieldText(y, field));
            const uint32_t differing = differingParts(field, x, y);
            // An instr field has no parts, and its slot must not be looked up.
            const auto parts = field.part == RecordPart::Instr ? std::span<const BitPart>{} : bitParts(field.slot);
            for (std::size_t k = 0; k < parts.size(); ++k)
            {
                if ((differing >> k & 1U) != 0)
                {
                    line(fmt::format("  {}", parts[k].name), bitPartText(parts[k], partWord(x, field)),
                         bitPartText(parts[k], partWord(y, field)));
                }
            }
        }
        out.push_back('\n');
    }
}

// The masked count appears whenever a mask was applied, even if it is 0.
void appendSummaryText(text::TextSink& out, const DiffSummary& summary)
{
    out.format("summary: files {}, agree {}, differ {}, unreadable {}, differing records {}{}\n", summary.files,
               summary.agree, summary.differ, summary.unreadable, summary.recordsDiffer,
               summary.masked ? fmt::format(", masked records {}", summary.recordsMasked) : "");
}

void appendDiffHeaderJson(text::TextSink& out, std::string_view a, std::string_view b, const SideLabels& labels)
{
    out.push_back('{');
    appendJsonName(out, "a", a);
    out.format(", ");
    appendJsonName(out, "b", b);
    // Labels are written only when given, so the default "a" and "b" never appear as labels.
    if (labels.given)
    {
        out.format(", \"labels\": {{");
        appendJsonName(out, "a", labels.a);
        out.format(", ");
        appendJsonName(out, "b", labels.b);
        out.push_back('}');
    }
    out.format(", \"files\": [");
}

// The comma goes in front of each element but the first, so the caller must pass first as true
// exactly once, for the first file written. Each early return closes the file's object itself.
void appendComparisonJson(text::TextSink& out, const FileComparison& comparison, const TestFile& a, const TestFile& b,
                          bool first, bool withRecords)
{
    out.format("{}\n{{", first ? "" : ",");
    appendJsonName(out, "name", comparison.name);
    out.format(", \"status\": \"{}\"", statusName(comparison.status));
    switch (comparison.status)
    {
    case FileStatus::Unreadable:
        out.format(", \"error\": ");
        appendJsonString(out, comparison.error);
        out.push_back('}');
        return;
    case FileStatus::OnlyInA:
    case FileStatus::OnlyInB:
        out.push_back('}');
        return;
    // Files that agree carry on too, and get their record counts and, with records wanted, an
    // empty "differences" array.
    case FileStatus::Agree:
    case FileStatus::Differ:
        break;
    }
    out.format(", \"records\": {{\"a\": {}, \"b\": {}}}", comparison.recordsA, comparison.recordsB);
    if (!withRecords)
    {
        out.push_back('}');
        return;
    }
    out.format(", \"differences\": [");
    // Starts without a comma and gains one after the first record, so the array has no trailing
    // comma.
    const char* separator = "\n";
    for (const RecordDifference& record : comparison.records)
    {
        const TestCase& x = a.tests[record.index];
        const TestCase& y = b.tests[record.index];
        out.format("{}{{\"index\": {}, \"instr\": {}, \"decoded\": ", separator, record.index, x.instr);
        appendJsonDecoded(out, x.instr);
        out.format(", \"input\": ");
        appendJsonState(out, x.input);
        out.format(", \"fields\": [");
        const char* fieldSeparator = "";
        for (const FieldDifference& field : record.fields)
        {
            out.format("{}{{\"field\": \"{}\", \"a\": ", fieldSeparator, fieldLabel(field));
            appendFieldJson(out, x, field);
            out.format(", \"b\": ");
            appendFieldJson(out, y, field);
            out.format(", \"bits\": [");
            const uint32_t differing = differingParts(field, x, y);
            const auto parts = field.part == RecordPart::Instr ? std::span<const BitPart>{} : bitParts(field.slot);
            const char* partSeparator = "";
            for (std::size_t k = 0; k < parts.size(); ++k)
            {
                if ((differing >> k & 1U) != 0)
                {
                    out.format("{}{{\"name\": \"{}\", \"a\": ", partSeparator, parts[k].name);
                    appendBitPartJson(out, parts[k], partWord(x, field));
                    out.format(", \"b\": ");
                    appendBitPartJson(out, parts[k], partWord(y, field));
                    out.push_back('}');
                    partSeparator = ", ";
                }
            }
            // In a format string "}}" stands for one brace, so this closes the "bits" array and
            // the field's object.
            out.format("]}}");
            fieldSeparator = ", ";
        }
        out.format("]}}");
        separator = ",\n";
    }
    // Closes "differences" and the file's object. The line break is left out when there were no
    // records, which gives "[]".
    out.format("{}]}}", comparison.records.empty() ? "" : "\n");
}

// Ends with a comma, so another member of the outer object must follow.
void appendFilesEndJson(text::TextSink& out, bool anyFile)
{
    out.format("{}],\n", anyFile ? "\n" : "");
}

// The last two braces close the summary and then the outer object, so nothing may be written to
// the object after this.
void appendSummaryJson(text::TextSink& out, const DiffSummary& summary)
{
    out.format("\"summary\": {{\"files\": {}, \"agree\": {}, \"differ\": {}, \"unreadable\": {}, "
               "\"recordsDiffer\": {}{}}}}}\n",
               summary.files, summary.agree, summary.differ, summary.unreadable, summary.recordsDiffer,
               summary.masked ? fmt::format(", \"recordsMasked\": {}", summary.recordsMasked) : "");
}
