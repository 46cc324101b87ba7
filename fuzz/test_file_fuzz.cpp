// Fuzz target: reading a test file from arbitrary bytes, with the library's
// reader and with cereal's archive side by side. Both refuse a file that
// ends inside a record; the reader alone refuses bytes after the records;
// whatever the reader takes, the archive takes too, and both save back to
// exactly the bytes they were read from.
#include "common/case_archive.h"
#include "common/case_image.h"
#include "fuzz/scratch_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace cpuprobe;

namespace
{

std::string saved(const TestFile& file)
{
    std::ostringstream out(std::ios::binary);
    saveTestFile(out, file);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchDir scratch("test-file");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes, std::ios::binary);
    TestFile archived;
    bool archiveLoaded = true;
    try
    {
        loadTestFile(in, archived);
    }
    catch (const cereal::Exception&)
    {
        archiveLoaded = false;
    }

    const std::filesystem::path path = scratch.path / "file";
    if (!(std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes))
    {
        __builtin_trap();
    }
    TestFile read;
    const ReadResult result = readTestFile(path, read);
    const bool agree = result.ok()                                ? archiveLoaded && saved(read) == bytes
                       : result.failedStep == ReadStep::Truncated ? !archiveLoaded && read.tests.empty()
                       : result.failedStep == ReadStep::Trailing
                           ? archiveLoaded && read.tests.empty() && result.records == archived.tests.size()
                           : false;
    if (!agree)
    {
        __builtin_trap();
    }
    if (archiveLoaded)
    {
        const std::string again = saved(archived);
        if (again.size() != testCountSize + testCaseSize * archived.tests.size() || again.size() > size ||
            std::memcmp(again.data(), data, again.size()) != 0)
        {
            __builtin_trap();
        }
    }
    return 0;
}
