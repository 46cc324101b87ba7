// The triage table of a comparison: how many records differ in each field of
// each instruction form, across every file compared.
#pragma once

#include "cpu-probe-show/diff_results.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The form of a word as a user names it: its mnemonic ("addo."), with the
// rows that exist only as record forms spelt with their dot ("addic." for
// addicx, "andi.", "andis.", "stwcx."); empty for a word of no row.
std::string instructionForm(uint32_t word);

struct TableRow
{
    std::string instruction; // the form, as "addo." (the file's name for a word that decodes to no row)
    FieldDifference field;
    std::size_t cases = 0; // records of the file in which this field differs
    uint32_t parts = 0;    // bit k: part k of the register's bitParts differed in at least one of them
};

class DiffTable
{
public:
    // a and b are the files that the comparison was made from.
    void add(const FileComparison& comparison, const cpuprobe::TestFile& a, const cpuprobe::TestFile& b);

    // Most cases first; a tie goes by instruction name in byte order, then by
    // the field's place in the record (instr, input, output, registers in file
    // order), so that the same trees always give the same table.
    std::vector<TableRow> sortedRows() const;

private:
    std::map<std::pair<std::string, std::size_t>, TableRow> rows_; // by form and the field's place in a record
};

// "cases  form  field  bits" and one line per row, then an empty line;
// nothing when no record differs.
void appendTableText(text::TextSink& out, const std::vector<TableRow>& rows);

// "table": [{"form", "field", "cases", "bits": [names]}, ...], one row per line.
void appendTableJson(text::TextSink& out, const std::vector<TableRow>& rows);
