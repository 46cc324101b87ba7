// The byte layout of a test record, and reading and writing whole test files.
#include "common/case_file.h"

#include "common/case_image.h"
#include "common/replace_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cpuprobe
{

namespace
{

constexpr std::size_t stateSize = 64;
static_assert(4 + 2 * stateSize == testCaseSize);

// The format's byte order, little-endian, made by shifts on any host.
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

// On a little-endian host the state's memory is its file layout, ten packed
// fields in file order, and one copy per state is what lets many records cost
// little more than their bytes. Elsewhere each field goes by shifts.
constexpr bool memoryIsFileLayout = std::endian::native == std::endian::little &&
                                    std::is_trivially_copyable_v<RegisterState> && sizeof(RegisterState) == stateSize &&
                                    offsetof(RegisterState, xer) == 0 && offsetof(RegisterState, cr) == 4 &&
                                    offsetof(RegisterState, aux1) == 8 && offsetof(RegisterState, aux2) == 12 &&
                                    offsetof(RegisterState, gpr) == 16 && offsetof(RegisterState, fpr) == 32;

uint8_t* putState(uint8_t* out, const RegisterState& state)
{
    if constexpr (memoryIsFileLayout)
    {
        std::memcpy(out, &state, stateSize);
        return out + stateSize;
    }
    out = put(out, state.xer);
    out = put(out, state.cr);
    out = put(out, state.aux1);
    out = put(out, state.aux2);
    for (const uint32_t value : state.gpr)
    {
        out = put(out, value);
    }
    for (const double value : state.fpr)
    {
        out = put(out, std::bit_cast<uint64_t>(value));
    }
    return out;
}

const uint8_t* takeState(const uint8_t* in, RegisterState& state)
{
    if constexpr (memoryIsFileLayout)
    {
        std::memcpy(&state, in, stateSize);
        return in + stateSize;
    }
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

std::string counted(std::size_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The host's calls for reading a file's bytes: POSIX, or the C runtime's on Windows.
#ifdef _WIN32
using Stat = struct _stat64;
int openForReading(const std::filesystem::path& path)
{
    return _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int statOf(int fd, Stat& stat)
{
    return _fstat64(fd, &stat);
}
long long readSome(int fd, uint8_t* out, std::size_t size)
{
    return _read(fd, out, static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30)));
}
void closeFile(int fd)
{
    _close(fd);
}
#else
using Stat = struct stat;
int openForReading(const std::filesystem::path& path)
{
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}
int statOf(int fd, Stat& stat)
{
    return fstat(fd, &stat);
}
long long readSome(int fd, uint8_t* out, std::size_t size)
{
    ssize_t count = 0;
    do
    {
        count = read(fd, out, size);
    } while (count < 0 && errno == EINTR);
    return count;
}
void closeFile(int fd)
{
    close(fd);
}
#endif

// Owns the descriptor.
struct OpenFile
{
    int fd;
    ~OpenFile() { closeFile(fd); }
};

// Reads until `buffer` holds `want` bytes or the file ends, growing the
// buffer as the bytes come (never beyond what arrived and `want`). False,
// with errno set, on a read error.
struct ReadBuffer
{
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;

    // Room for `room` bytes in all, so that filling up to it takes one read.
    void reserve(std::size_t room)
    {
        if (room > capacity)
        {
            auto larger = std::make_unique_for_overwrite<uint8_t[]>(room);
            std::copy_n(bytes.get(), size, larger.get());
            bytes = std::move(larger);
            capacity = room;
        }
    }

    bool fill(int fd, std::size_t want)
    {
        while (size < want)
        {
            if (size == capacity)
            {
                // Doubling from what is here: a damaged count can cost no
                // more memory than the bytes that really came.
                reserve(std::min(want, std::max<std::size_t>(2 * capacity, 64 << 10)));
            }
            const long long count = readSome(fd, bytes.get() + size, capacity - size);
            if (count < 0)
            {
                return false;
            }
            if (count == 0)
            {
                return true;
            }
            size += static_cast<std::size_t>(count);
        }
        return true;
    }
};

} // namespace

uint8_t* encodeTestCount(uint64_t count, uint8_t* out)
{
    return put(out, count);
}

uint8_t* encodeTestCase(const TestCase& test, uint8_t* out)
{
    out = put(out, test.instr);
    out = putState(out, test.input);
    return putState(out, test.output);
}

const uint8_t* decodeTestCase(const uint8_t* in, TestCase& test)
{
    in = take(in, test.instr);
    in = takeState(in, test.input);
    return takeState(in, test.output);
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

ReadResult readTestFile(const std::filesystem::path& path, TestFile& file)
{
    file.tests.clear();
    const int fd = openForReading(path);
    if (fd < 0)
    {
        int error = errno;
        // Windows refuses to open a folder as a file, and says only "access denied".
        if (std::error_code code; std::filesystem::is_directory(path, code))
        {
            error = EISDIR;
        }
        return {ReadStep::Open, 0, 0, 0, 0, error};
    }
    const OpenFile open{fd};
    Stat stat{};
    if (statOf(fd, stat) != 0)
    {
        return {ReadStep::Open, 0, 0, 0, 0, errno};
    }
    if ((stat.st_mode & S_IFMT) == S_IFDIR)
    {
        return {ReadStep::Open, 0, 0, 0, 0, EISDIR};
    }

    // One read for the whole of a regular file of a usual size, whatever its
    // count says; anything else as it comes, the count first.
    constexpr std::size_t wholeReadLimit = std::size_t{64} << 20;
    ReadBuffer buffer;
    const bool regular = (stat.st_mode & S_IFMT) == S_IFREG;
    const auto fileSize = static_cast<uint64_t>(regular ? stat.st_size : 0);
    std::size_t firstWant = testCountSize;
    if (regular && fileSize > testCountSize && fileSize <= wholeReadLimit)
    {
        firstWant = static_cast<std::size_t>(fileSize);
        buffer.reserve(firstWant);
    }
    if (!buffer.fill(fd, firstWant))
    {
        return {ReadStep::Read, 0, buffer.size, 0, 0, errno};
    }
    if (buffer.size < testCountSize)
    {
        return {ReadStep::Truncated, testCountSize, buffer.size, 0, 0, 0};
    }
    uint64_t count = 0;
    take(buffer.bytes.get(), count);
    const uint64_t recordRoom = (std::numeric_limits<std::size_t>::max() - testCountSize) / testCaseSize;
    const std::size_t want =
        testCountSize + static_cast<std::size_t>(std::min<uint64_t>(count, recordRoom)) * testCaseSize;
    if (regular && want > buffer.capacity)
    {
        buffer.reserve(static_cast<std::size_t>(std::min<uint64_t>(want, std::max<uint64_t>(fileSize, buffer.size))));
    }
    if (!buffer.fill(fd, want))
    {
        return {ReadStep::Read, 0, buffer.size, 0, 0, errno};
    }
    const std::size_t whole = (std::min(buffer.size, want) - testCountSize) / testCaseSize;
    if (whole < count)
    {
        const std::size_t partial = buffer.size - testCountSize - whole * testCaseSize;
        return {ReadStep::Truncated, testCaseSize, partial, whole, 0, 0};
    }

    // Nothing may follow the records: count what does, without keeping it.
    // A regular file read to its size has told its end already.
    std::size_t trailing = buffer.size - want;
    uint8_t scratch[4096];
    const bool atEnd = regular && fileSize != 0 && buffer.size >= fileSize;
    for (long long got = 0; !atEnd && (got = readSome(fd, scratch, sizeof scratch)) != 0;
         trailing += static_cast<std::size_t>(got))
    {
        if (got < 0)
        {
            return {ReadStep::Read, 0, buffer.size + trailing, 0, 0, errno};
        }
    }
    if (trailing != 0)
    {
        return {ReadStep::Trailing, 0, trailing, whole, want + trailing, 0};
    }

    file.tests.resize(whole);
    const uint8_t* in = buffer.bytes.get() + testCountSize;
    for (TestCase& test : file.tests)
    {
        in = decodeTestCase(in, test);
    }
    return {};
}

std::string describe(const ReadResult& result)
{
    switch (result.failedStep)
    {
    case ReadStep::Done:
        break;
    case ReadStep::Open:
        return result.error == EISDIR ? "is a directory" : std::string{"cannot open: "} + std::strerror(result.error);
    case ReadStep::Read:
        return std::string{"cannot read: "} + std::strerror(result.error);
    case ReadStep::Truncated:
        // The words of the binary archive that once read these files, which
        // scripts may look for.
        return "truncated after " + counted(result.records, "whole record") + ": Failed to read " +
               std::to_string(result.asked) + " bytes from input stream! Read " + std::to_string(result.done);
    case ReadStep::Trailing:
        return "unexpected bytes after " + counted(result.records, "record") + " (" + std::to_string(result.done) +
               " of " + std::to_string(result.size) + " bytes)";
    }
    return {};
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
