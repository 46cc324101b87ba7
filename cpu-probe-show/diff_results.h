// Record-by-record comparison of two result files, and its text and JSON forms.
#pragma once

#include "common/case_file.h"
#include "cpu-probe-show/record_text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RecordPart
{
    Instr,
    Input,
    Output
};

struct FieldDifference
{
    RecordPart part = RecordPart::Instr;
    std::size_t slot = 0; // into cpuprobe::registerSlots; unused for instr
};

struct RecordDifference
{
    std::size_t index = 0;
    std::vector<FieldDifference> fields; // instr, then input, then output, each in file order
};

enum class FileStatus
{
    Agree,
    Differ,
    OnlyInA,
    OnlyInB,
    Unreadable
};

struct FileComparison
{
    std::string name;
    FileStatus status = FileStatus::Agree;
    std::string error; // for unreadable: "a: ..." or "b: ..."
    std::size_t recordsA = 0;
    std::size_t recordsB = 0;
    // Over the records both files have; a count that differs makes the files differ too.
    std::vector<RecordDifference> records;
    std::size_t maskedRecords = 0; // records whose every difference a deviation mask took out
};

// Compares bit for bit: -0.0 differs from 0.0, and NaNs differ by payload.
// With a record given only that one is compared; the counts are compared whatever it is.
FileComparison compareFiles(std::string name, const cpuprobe::TestFile& a, const cpuprobe::TestFile& b,
                            std::optional<std::size_t> record = {});

// The order of a field within a record: instr, then input, then output, each
// register in file order.
std::size_t fieldOrder(const FieldDifference& field);

// "instr", "input.r3", "output.xer".
std::string fieldLabel(const FieldDifference& field);

// Bit k set when part k of bitParts(field.slot) differs between the two records.
uint32_t differingParts(const FieldDifference& field, const cpuprobe::TestCase& x, const cpuprobe::TestCase& y);

struct DiffSummary
{
    std::size_t files = 0;
    std::size_t agree = 0;
    std::size_t differ = 0; // differing, and present on one side only
    std::size_t unreadable = 0;
    std::size_t recordsDiffer = 0;
    std::size_t recordsMasked = 0;
    bool masked = false; // a mask was applied: the totals name its count

    void add(const FileComparison& comparison);
};

// The names of the two sides: a label given for it, else "a" and "b".
struct SideLabels
{
    std::string a = "a";
    std::string b = "b";
    bool given = false;
};

// "a: DIR" and "b: DIR" (with labels "LABEL: DIR"), then an empty line.
void appendDiffHeaderText(text::TextSink& out, std::string_view a, std::string_view b, const Colour& colour,
                          const SideLabels& labels = {});
// Nothing for files that agree or could not be read (their error goes to the
// error stream); one line for a file on one side only or for differing record
// counts; one block per differing record: "NAME: record K: <word> <instruction>",
// then one line per differing field with its value in a and in b.
void appendComparisonText(text::TextSink& out, const FileComparison& comparison, const cpuprobe::TestFile& a,
                          const cpuprobe::TestFile& b, const Colour& colour, const SideLabels& labels = {});
// Only the one-line notes: a file on one side only, differing record counts.
void appendComparisonNoteText(text::TextSink& out, const FileComparison& comparison, const Colour& colour);
void appendSummaryText(text::TextSink& out, const DiffSummary& summary);

// {"a": DIR, "b": DIR, "files": [ one file per line; differing records one per
// line ], "summary": {...}}, written in three pieces; the summary piece is
// preceded by the piece that closes "files". Without withRecords a file has no
// "differences".
void appendDiffHeaderJson(text::TextSink& out, std::string_view a, std::string_view b, const SideLabels& labels = {});
void appendComparisonJson(text::TextSink& out, const FileComparison& comparison, const cpuprobe::TestFile& a,
                          const cpuprobe::TestFile& b, bool first, bool withRecords = true);
void appendFilesEndJson(text::TextSink& out, bool anyFile);
void appendSummaryJson(text::TextSink& out, const DiffSummary& summary);
