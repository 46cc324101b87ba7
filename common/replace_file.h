// Puts a whole file in place at once: the bytes go to a temporary in the same
// directory, which is renamed over the real name only when it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cpuprobe
{

enum class ReplaceStep
{
    Done,
    Open,   // the temporary could not be created
    Write,  // a write into the temporary failed
    Close,  // the temporary could not be closed (the last writes may show only here)
    Rename, // the complete temporary could not take the real name
};

struct ReplaceResult
{
    ReplaceStep failedStep = ReplaceStep::Done;
    std::size_t written = 0; // bytes in the temporary when the step failed
    int error = 0;           // errno of the failed step
};

// A reader of the directory sees either the old file or the complete new one,
// never a part; a symbolic link at path is replaced, not written through. On
// failure the temporary is removed and an earlier file at path stays as it was.
ReplaceResult replaceFile(const std::string& path, std::span<const uint8_t> bytes);

} // namespace cpuprobe
