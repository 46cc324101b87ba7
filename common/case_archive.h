// Test files through cereal's binary archive, for the tools' own tests and the
// fuzz targets (library case-archive): the archive is the format's outside
// reference. Not installed: these throw, and the library's callers get
// readTestFile and writeTestFile instead.
#pragma once

#include "common/case_file.h"

#include <cereal/archives/binary.hpp>
#include <iosfwd>

namespace cpuprobe
{

// A record goes through the archive as one 132-byte block rather than 25 small writes.
void save(cereal::BinaryOutputArchive& archive, const TestCase& test);
void load(cereal::BinaryInputArchive& archive, TestCase& test);

// The count, then all records in one block. Loading reads record by record, so a
// damaged count ends in a short read instead of a huge allocation.
void save(cereal::BinaryOutputArchive& archive, const TestFile& file);
void load(cereal::BinaryInputArchive& archive, TestFile& file);

// Both throw cereal::Exception on a short write or read; a stream that failed
// to open fails on the first 8 bytes.
void saveTestFile(std::ostream& stream, const TestFile& file);
void loadTestFile(std::istream& stream, TestFile& file);

} // namespace cpuprobe
