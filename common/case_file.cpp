// The byte layout of a test record, and writing and reading whole test files
// through the binary archive.
#include "common/case_file.h"

#include "common/case_archive.h"
#include "common/case_image.h"
#include "common/replace_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>
#include <type_traits>

namespace cpuprobe
{

namespace
{

constexpr std::size_t stateSize = 64;

// The format's byte order, little-endian, made by shifts.
template <class T>
uint8_t* put(uint8_t* out, T value)
{
    for (std::size_t index = 0; index < sizeof(T); ++index)
    {
        out[index] = static_cast<uint8_t>(value >> (8 * index));
    }
    return out + sizeof(T);
}

template <class T>
const uint8_t* take(const uint8_t* in, T& value)
{
    value = 0;
    for (std::size_t index = 0; index < sizeof(T); ++index)
    {
        value |= static_cast<T>(static_cast<T>(in[index]) << (8 * index));
    }
    return in + sizeof(T);
}

// The state's memory is its file layout on a little-endian host (asserted in the
// header): ten packed fields in file order. One copy per state is what lets the
// generator's many records cost little more than their bytes.
static_assert(std::is_trivially_copyable_v<RegisterState> && sizeof(RegisterState) == stateSize);
static_assert(offsetof(RegisterState, xer) == 0 && offsetof(RegisterState, cr) == 4 &&
              offsetof(RegisterState, aux1) == 8 && offsetof(RegisterState, aux2) == 12 &&
              offsetof(RegisterState, gpr) == 16 && offsetof(RegisterState, fpr) == 32);

uint8_t* putState(uint8_t* out, const RegisterState& state)
{
    std::memcpy(out, &state, stateSize);
    return out + stateSize;
}

const uint8_t* takeState(const uint8_t* in, RegisterState& state)
{
    in = take(in, state.xer);
    in = take(in, state.cr);
    in = take(in, state.aux1);
    in = take(in, state.aux2);
    for (uint32_t& value : state.gpr)
    {
        in = take(in, value);
    }
    for (double& value : state.fpr)
    {
        uint64_t bits = 0;
        in = take(in, bits);
        value = std::bit_cast<double>(bits);
    }
    return in;
}

static_assert(4 + 2 * stateSize == testCaseSize);

std::string counted(std::size_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

uint8_t* putRecord(uint8_t* out, const TestCase& test)
{
    out = put(out, test.instr);
    out = putState(out, test.input);
    return putState(out, test.output);
}

} // namespace

uint8_t* encodeTestCount(uint64_t count, uint8_t* out)
{
    return put(out, count);
}

uint8_t* encodeTestCase(const TestCase& test, uint8_t* out)
{
    return putRecord(out, test);
}

void TestFileImage::start(std::size_t count)
{
    const std::size_t size = testCountSize + count * testCaseSize;
    if (capacity < size)
    {
        // Every byte is written before it is read, so the storage starts
        // uninitialised; doubling keeps the fresh pages few.
        capacity = std::max(size, 2 * capacity);
        storage = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    }
    end = encodeTestCount(count, storage.get());
    limit = storage.get() + size;
}

void save(cereal::BinaryOutputArchive& archive, const TestCase& test)
{
    std::array<uint8_t, testCaseSize> bytes;
    putRecord(bytes.data(), test);
    archive(cereal::binary_data(bytes.data(), bytes.size()));
}

void load(cereal::BinaryInputArchive& archive, TestCase& test)
{
    std::array<uint8_t, testCaseSize> bytes{};
    archive(cereal::binary_data(bytes.data(), bytes.size()));
    const uint8_t* in = take(bytes.data(), test.instr);
    in = takeState(in, test.input);
    takeState(in, test.output);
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
        out = putRecord(out, test);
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

bool readTestFile(const std::filesystem::path& path, TestFile& file, std::string& error)
{
    file.tests.clear();
    std::error_code code;
    if (std::filesystem::is_directory(path, code))
    {
        error = "is a directory";
        return false;
    }
    std::ifstream stream{path, std::ios::binary};
    if (!stream)
    {
        error = std::string{"cannot open: "} + std::strerror(errno);
        return false;
    }
    // The archive reports a short read by exception; this is the one place that meets it.
    try
    {
        loadTestFile(stream, file);
    }
    catch (const cereal::Exception& exception)
    {
        error = "truncated after " + counted(file.tests.size(), "whole record") + ": " + exception.what();
        file.tests.clear();
        return false;
    }
    stream.ignore(std::numeric_limits<std::streamsize>::max());
    const auto trailing = static_cast<std::size_t>(stream.gcount());
    if (trailing != 0)
    {
        const std::size_t size = testCountSize + testCaseSize * file.tests.size() + trailing;
        error = "unexpected bytes after " + counted(file.tests.size(), "record") + " (" + std::to_string(trailing) +
                " of " + std::to_string(size) + " bytes)";
        file.tests.clear();
        return false;
    }
    return true;
}

std::string describe(const WriteResult& result)
{
    return result.ok() ? std::string{} : std::string{std::strerror(result.error)};
}

WriteResult writeTestFile(const std::filesystem::path& path, const TestFileImage& image, Durability durability)
{
    return replaceFile(path, image.bytes(), durability);
}

WriteResult writeTestFile(const std::filesystem::path& path, const TestFile& file, Durability durability)
{
    TestFileImage image;
    image.start(file.tests.size());
    for (const TestCase& test : file.tests)
    {
        image.append(test);
    }
    return writeTestFile(path, image, durability);
}

} // namespace cpuprobe
