// Test files through cereal's binary archive: an outside writer and reader
// of the same bytes, for the tools' tests and the fuzz targets.
#include "common/case_archive.h"

#include "common/case_image.h"

#include <algorithm>
#include <array>
#include <memory>

namespace cpuprobe
{

void save(cereal::BinaryOutputArchive& archive, const TestCase& test)
{
    std::array<uint8_t, testCaseSize> bytes;
    encodeTestCase(test, bytes.data());
    archive(cereal::binary_data(bytes.data(), bytes.size()));
}

void load(cereal::BinaryInputArchive& archive, TestCase& test)
{
    std::array<uint8_t, testCaseSize> bytes{};
    archive(cereal::binary_data(bytes.data(), bytes.size()));
    decodeTestCase(bytes.data(), test);
}

void save(cereal::BinaryOutputArchive& archive, const TestFile& file)
{
    archive(cereal::make_size_tag(static_cast<cereal::size_type>(file.tests.size())));
    // One block, one write: each write call costs far more than encoding the block.
    // Every byte is written before use, so the block starts uninitialised.
    const std::size_t size = file.tests.size() * testCaseSize;
    const auto block = std::make_unique_for_overwrite<uint8_t[]>(size);
    uint8_t* out = block.get();
    for (const TestCase& test : file.tests)
    {
        out = encodeTestCase(test, out);
    }
    if (size != 0)
    {
        archive(cereal::binary_data(block.get(), size));
    }
}

void load(cereal::BinaryInputArchive& archive, TestFile& file)
{
    cereal::size_type count = 0;
    archive(cereal::make_size_tag(count));
    // Never trust the count with memory before the records have arrived: room
    // for a typical file up front, and beyond it only as records come in, so
    // that a damaged count in a few bytes costs no megabytes.
    constexpr cereal::size_type reserveLimit = 256;
    file.tests.clear();
    file.tests.reserve(static_cast<std::size_t>(std::min(count, reserveLimit)));
    for (cereal::size_type index = 0; index < count; ++index)
    {
        TestCase test;
        archive(test);
        file.tests.push_back(test);
    }
}

void saveTestFile(std::ostream& stream, const TestFile& file)
{
    cereal::BinaryOutputArchive archive{stream};
    archive(file);
}

void loadTestFile(std::istream& stream, TestFile& file)
{
    cereal::BinaryInputArchive archive{stream};
    archive(file);
}

} // namespace cpuprobe
