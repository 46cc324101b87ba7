// Fuzz target: loading a test file from arbitrary bytes. A load either ends
// in the archive's error or gives records that save back to exactly the bytes
// they were read from.
#include "common/case_archive.h"
#include "common/case_image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

using namespace cpuprobe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    TestFile file;
    try
    {
        loadTestFile(in, file);
    }
    catch (const cereal::Exception&)
    {
        return 0;
    }
    std::ostringstream out(std::ios::binary);
    saveTestFile(out, file);
    const std::string saved = out.str();
    if (saved.size() != testCountSize + testCaseSize * file.tests.size() || saved.size() > size ||
        std::memcmp(saved.data(), data, saved.size()) != 0)
    {
        __builtin_trap();
    }
    return 0;
}
