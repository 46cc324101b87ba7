// The listing of one test or result file, as text or as JSON.
#pragma once

#include "common/case_file.h"
#include "cpu-probe-show/record_text.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

// Which records of a file to list: all when empty.
using RecordFilter = std::function<bool(const cpuprobe::TestCase&)>;

// A header line naming the file, its kind and its record count, then one block
// per record: "record K: <word> <instruction>", then one line per register with
// its input value and, for a result file, its output value, the line marked "*"
// where the two differ. Every block ends with an empty line. With a record
// given only that one is listed (none when the file is shorter); the header
// still counts every record. A filter leaves out the records it refuses.
void appendFileText(text::TextSink& out, std::string_view path, const cpuprobe::TestFile& file, const Colour& colour,
                    std::optional<std::size_t> record = {}, const RecordFilter& keep = {});

// {"path": ..., "results": bool, "records": [ one record per line ]}, without
// "output" and "changed" in a test file's records.
void appendFileJson(text::TextSink& out, std::string_view path, const cpuprobe::TestFile& file,
                    std::optional<std::size_t> record = {}, const RecordFilter& keep = {});

// {"path": ..., "error": ...} for a file that could not be read.
void appendErrorJson(text::TextSink& out, std::string_view path, std::string_view error);
