// The test records shared by the generator and the server, and their file layout:
// an 8-byte record count, then 132-byte records, all little-endian, no header.
// Part of the installed library: every failure comes back as a value, and
// nothing here prints.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cpuprobe
{

// Which register each slot of RegisterState::gpr and ::fpr holds: the
// generated words name r3 to r6 and f1 to f4 for their sources and
// destinations, so state.gpr[Gpr::r5] is r5 and state.fpr[Fpr::f1] is f1.
struct Gpr
{
    static constexpr std::size_t r3 = 0, r4 = 1, r5 = 2, r6 = 3;
    static constexpr uint32_t first = 3; // the register number of gpr[0]
};
struct Fpr
{
    static constexpr std::size_t f1 = 0, f2 = 1, f3 = 2, f4 = 3;
    static constexpr uint32_t first = 1; // the register number of fpr[0]
};

struct RegisterState
{
    uint32_t xer = 0;
    uint32_t cr = 0;
    uint32_t aux1 = 0;
    uint32_t aux2 = 0;
    std::array<uint32_t, 4> gpr{}; // r3, r4, r5, r6: index with Gpr::r3 ...
    std::array<double, 4> fpr{};   // f1, f2, f3, f4: index with Fpr::f1 ...

    // Bit for bit: a NaN equals the same NaN, and -0.0 differs from +0.0.
    friend bool operator==(const RegisterState& a, const RegisterState& b)
    {
        for (std::size_t index = 0; index < a.fpr.size(); ++index)
        {
            if (std::bit_cast<uint64_t>(a.fpr[index]) != std::bit_cast<uint64_t>(b.fpr[index]))
            {
                return false;
            }
        }
        return a.xer == b.xer && a.cr == b.cr && a.aux1 == b.aux1 && a.aux2 == b.aux2 && a.gpr == b.gpr;
    }
};

struct TestCase
{
    uint32_t instr = 0;
    RegisterState input;
    RegisterState output;
};

struct TestFile
{
    std::vector<TestCase> tests;
};

// The step at which a read stopped.
enum class ReadStep
{
    Done,
    Open,      // the file could not be opened (error EISDIR: it is a directory)
    Read,      // the system failed a read
    Truncated, // the file ends inside the count or a record
    Trailing   // bytes follow the last record
};

// How a read went. Truncated: the bytes the short part needed (8 for the
// count, 132 for a record), the bytes it got, and the whole records before
// it. Trailing: the bytes after the records, the records, and the file's
// size. Open and Read: the system's errno.
struct ReadResult
{
    ReadStep failedStep = ReadStep::Done;
    std::size_t asked = 0;
    std::size_t done = 0;
    std::size_t records = 0;
    std::size_t size = 0;
    int error = 0;

    bool ok() const { return failedStep == ReadStep::Done; }
};

// The one reader of test files on disk, for every tool: the whole file, or
// its failure with `file` left empty. A file is its records and nothing
// after them; the byte order is the format's on any host. Memory follows
// the bytes that are there, never a damaged count.
ReadResult readTestFile(const std::filesystem::path& path, TestFile& file);

// The failure in one line, as the tools print it: "is a directory",
// "cannot open: No such file or directory", "truncated after 3 whole
// records: Failed to read 132 bytes from input stream! Read 40",
// "unexpected bytes after 1 record (2 of 142 bytes)"; empty for success.
std::string describe(const ReadResult& result);

// The step at which a write stopped.
enum class WriteStep
{
    Done,
    Open,       // the temporary could not be created
    Write,      // a write into the temporary failed
    Flush,      // the temporary's data could not be flushed to disk (durable writes)
    Close,      // the temporary could not be closed (the last writes may show only here)
    Rename,     // the complete temporary could not take the real name
    FlushFolder // the file is in place, but its folder could not be flushed (durable writes)
};

// How a write went: the step that failed, the file's size, the bytes that
// reached the temporary, and the system's errno (0 when it succeeded).
struct WriteResult
{
    WriteStep failedStep = WriteStep::Done;
    std::size_t asked = 0;
    std::size_t written = 0;
    int error = 0;

    bool ok() const { return failedStep == WriteStep::Done; }
};

// The failure's reason as the system words it, such as "No such file or
// directory"; empty for a write that succeeded.
std::string describe(const WriteResult& result);

// What a write promises besides "a reader sees the old file or the new one,
// never a part". Durable: a power cut or a crash of the system as well
// leaves the old file or the new one whole (the data is flushed to disk
// before the rename, the folder after it), at the cost of waiting for the
// disk; for files that cannot be made again, such as a console's results.
// Replaceable: no wait for the disk; for files that can be made again.
enum class Durability
{
    Replaceable,
    Durable
};

// The one writer of whole test and result files: the file goes under a
// temporary name beside path and is renamed over it once complete. On failure
// before the rename the temporary is removed and an earlier file at path
// stays as it was.
WriteResult writeTestFile(const std::filesystem::path& path, const TestFile& file, Durability durability);

} // namespace cpuprobe
