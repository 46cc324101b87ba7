// A list of known deviations of a reference (such as QEMU's 750CL model)
// from the manual, applied to a diff as a mask: a differing field whose every
// differing part a matching entry names is the reference's fault, not the
// emulator's.
//
// One entry per line, five columns separated by "|"; "#" starts a comment:
//   FORMS | CASE | FIELD | BITS | what the manual says
// FORMS: row names separated by commas (fadd,fadds), or "*" for every row.
// CASE: "any", or conditions that must all hold, separated by spaces:
//   ROLE=V,V...  the input of the register the word names in ROLE (frA, frB,
//                frC, frS, rA, rB, rS) is one of the values: 16 hex digits
//                for a floating-point register, 8 for a general one, or a
//                class: nan, snan, qnan, zero, inf, tiny (nonzero, below
//                the smallest normal single)
//   RN=N,N...    the input FPSCR's rounding mode is one of these
// FIELD: output.frD or output.rD (the register the word writes), or a
//   register of the record as the diff names it (output.aux1, output.cr).
// BITS: the names of the field's parts (FR FPRF, cr1), or "all".
#pragma once

#include "common/case_file.h"
#include "cpu-probe-show/diff_results.h"

#include <cstdint>
#include <string>
#include <vector>

class DeviationMask
{
public:
    // False, with the file and line in error, when the list cannot be read or
    // a line is not an entry.
    bool load(const std::string& path, std::string& error);

    // Whether the entries that match the record cover every part of the field
    // that differs between the two sides (differingParts as the diff has it).
    bool masks(const cpuprobe::TestCase& record, const FieldDifference& field, uint32_t differing) const;

private:
    struct Condition
    {
        cpuprobe::InstructionField role = cpuprobe::InstructionField::invalid; // invalid: the rounding mode
        std::vector<std::string> values;
    };
    struct Entry
    {
        std::vector<std::string> rows; // empty: every row
        std::vector<Condition> conditions;
        cpuprobe::InstructionField target = cpuprobe::InstructionField::invalid; // frD or rD, else the slot below
        std::size_t slot = 0;
        bool all = false;
        uint32_t parts = 0;
    };
    std::vector<Entry> entries_;

    static bool holds(const Condition& condition, const cpuprobe::TestCase& record);
};

// Drops from the comparison every field difference that the mask covers, and
// every record left with none, counting those records in maskedRecords; a
// file whose differences were all masked agrees.
void applyMask(FileComparison& comparison, const cpuprobe::TestFile& a, const cpuprobe::TestFile& b,
               const DeviationMask& mask);
