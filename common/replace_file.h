// Puts a whole file in place at once: the bytes go to a temporary in the same
// directory, which is renamed over the real name only when it is complete.
// Not installed: the library's callers get writeTestFile (case_file.h).
#pragma once

#include "case_file.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace cpuprobe
{

// A reader of the directory sees either the old file or the complete new one,
// never a part; a symbolic link at path is replaced, not written through. On
// failure before the rename the temporary is removed and an earlier file at
// path stays as it was. With Durability::Durable the data reaches the disk
// before the rename and the directory's entry after it.
WriteResult replaceFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, Durability durability);

} // namespace cpuprobe
