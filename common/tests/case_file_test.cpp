/*
 * Pins down the binary test-file format, the bit-for-bit comparison of register states, and the
 * way the library's reader and writer report failures. The tests build a TestFile in memory, and
 * many turn it into bytes with saved(), which serves as the reference image for hand-written
 * bytes, for a reload or for what writeTestFile put on disk. An image is an 8-byte count followed
 * by 132 bytes per record, and the sizes and messages expected below follow from that. The archive
 * functions report failure by throwing cereal::Exception, while writeTestFile and readTestFile
 * return a result that describe() turns into a line of text.
 */
#include "common/case_archive.h"
#include "common/case_image.h"
#include "common/register_slots.h"
#include "test-support/files.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace cpuprobe;

namespace
{

std::string saved(const TestFile& file)
{
    std::ostringstream stream;
    saveTestFile(stream, file);
    return stream.str();
}

std::string bytes(std::initializer_list<uint8_t> values)
{
    return std::string(values.begin(), values.end());
}

TEST(TestFileFormat, EmptyFileIsJustTheCount)
{
    EXPECT_EQ(saved(TestFile{}), std::string(8, '\0'));
}

// A record is 4 bytes of instruction and two states of 64 bytes each: four words, four gpr words
// and four doubles, 16 + 16 + 32. That makes 4 + 2 * 64 = 132. The fields are set to values whose
// bytes show a swapped order or a shifted field.
TEST(TestFileFormat, RecordLayoutIsLittleEndianFieldByField)
{
    TestCase test;
    test.instr = 0x7CA32214;
    test.input = {0x20000000, 0x00C00000, 0, 0, {0x00000001, 0x87654321, 0, 0}, {1.0, -0.0, 0.0, 0.0}};
    test.output.gpr[3] = 0xAABBCCDD;
    test.output.fpr[3] = std::bit_cast<double>(uint64_t{0x7FF4000000000001});

    // The count 1 takes eight bytes, low byte first; then 0x7CA32214 appears as 14 22 A3 7C.
    std::string expected = bytes({1, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x22, 0xA3, 0x7C});
    // input: xer cr aux1 aux2, gpr[0..3], fpr[0..3]
    expected += bytes({0, 0, 0, 0x20, 0, 0, 0xC0, 0}) + std::string(8, '\0');
    expected += bytes({1, 0, 0, 0, 0x21, 0x43, 0x65, 0x87}) + std::string(8, '\0');
    // 1.0 is 0x3FF0000000000000, so its last two bytes are F0 3F. -0.0 has only the sign bit set,
    // which leaves a single 0x80 in its last byte.
    expected += bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x80}) + std::string(16, '\0');
    // output: only gpr[3] and fpr[3] set
    expected += std::string(28, '\0') + bytes({0xDD, 0xCC, 0xBB, 0xAA});
    // The 24 zero bytes are fpr[0..2]. The last double is a signalling NaN, which a conversion
    // through floating-point arithmetic could turn into a quiet one.
    expected += std::string(24, '\0') + bytes({1, 0, 0, 0, 0, 0, 0xF4, 0x7F});

    const std::string actual = saved(TestFile{{test}});
    ASSERT_EQ(actual.size(), 8u + 132u);
    EXPECT_EQ(actual, expected);
}

TEST(TestFileFormat, LoadRestoresEveryBitOfEveryRecord)
{
    // Values that a load or save through arithmetic or text could change: negative zero, quiet and
    // signalling NaNs with different payloads and signs, the smallest subnormal, the largest
    // negative finite number, and an ordinary number as a control.
    const uint64_t patterns[] = {0x8000000000000000, 0x7FF8000000000000, 0x7FF4000000000000, 0xFFF8000000000001,
                                 0x7FF0000000000001, 0x0000000000000001, 0xFFEFFFFFFFFFFFFF, 0x40E05EB8F5C28F5C};
    TestFile file;
    for (size_t index = 0; index < std::size(patterns); ++index)
    {
        TestCase test;
        test.instr = 0xFC61102A + static_cast<uint32_t>(index);
        test.input.xer = 0x80000000;
        // The index moves each pattern to another register, and the output uses the one after the
        // input's: pattern 3 sits in input fpr[3] and output fpr[0]. A mix-up of registers or of
        // the two states therefore shows.
        test.input.fpr[index % 4] = std::bit_cast<double>(patterns[index]);
        test.output.fpr[(index + 1) % 4] = std::bit_cast<double>(patterns[index]);
        test.output.cr = static_cast<uint32_t>(index);
        file.tests.push_back(test);
    }
    const std::string image = saved(file);
    ASSERT_EQ(image.size(), 8u + 132u * file.tests.size());

    std::istringstream stream{image};
    TestFile loaded;
    loadTestFile(stream, loaded);
    ASSERT_EQ(loaded.tests.size(), file.tests.size());
    // Equal images alone would not catch a value lost in saving, since it would be lost both
    // times. The loop below therefore compares each register with its source pattern.
    EXPECT_EQ(saved(loaded), image);
    for (size_t index = 0; index < file.tests.size(); ++index)
    {
        EXPECT_EQ(std::bit_cast<uint64_t>(loaded.tests[index].input.fpr[index % 4]), patterns[index]);
        EXPECT_EQ(std::bit_cast<uint64_t>(loaded.tests[index].output.fpr[(index + 1) % 4]), patterns[index]);
    }
}

TEST(TestFileFormat, ShortReadsAndWritesRaiseTheArchiveMessages)
{
    std::string image = saved(TestFile{{TestCase{}}});
    // Keeps the whole count and 100 of the record's 132 bytes. The message shows that a record is
    // read as one block, not field by field.
    image.resize(8 + 100);
    std::istringstream truncated{image};
    TestFile loaded;
    try
    {
        loadTestFile(truncated, loaded);
        ADD_FAILURE() << "a truncated file must not load";
    }
    catch (const cereal::Exception& error)
    {
        EXPECT_STREQ(error.what(), "Failed to read 132 bytes from input stream! Read 100");
    }

    // A damaged count must end in a short read, not in an attempt to hold 2^60 records.
    std::string damaged = saved(TestFile{{TestCase{}}});
    // Byte 7 is the highest of the little-endian count, so the count becomes 2^60 + 1. The one
    // record present still loads, and the next read finds 0 bytes.
    damaged[7] = 0x10;
    std::istringstream huge{damaged};
    try
    {
        loadTestFile(huge, loaded);
        ADD_FAILURE() << "a count beyond the records must not load";
    }
    catch (const cereal::Exception& error)
    {
        EXPECT_STREQ(error.what(), "Failed to read 132 bytes from input stream! Read 0");
    }

    // The stream is already in a failed state, so the first thing written, the 8-byte count, gets
    // no byte through.
    std::ofstream unopened{"/nonexistent-directory/file", std::ios::binary | std::ios::trunc};
    try
    {
        saveTestFile(unopened, TestFile{});
        ADD_FAILURE() << "a file that did not open must not save";
    }
    catch (const cereal::Exception& error)
    {
        EXPECT_STREQ(error.what(), "Failed to write 8 bytes to output stream! Wrote 0");
    }
}

// Found by fuzzing: a 12-byte file whose count claimed 2^64-1 records made
// every load take 8.6 MB before its first short read.
TEST(TestFileFormat, DamagedCountCostsMemoryOnlyForTheRecordsPresent)
{
    const std::string damaged = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x14, 0x22, 0xA3, 0x7C});
    std::istringstream stream{damaged};
    TestFile loaded;
    EXPECT_THROW(loadTestFile(stream, loaded), cereal::Exception);
    // Capacity is checked, not size, because memory reserved on the word of the count would show
    // only there. The limit is 65536 bytes, although the input holds just four bytes of a record.
    EXPECT_LE(loaded.tests.capacity() * sizeof(TestCase), std::size_t{64} << 10);
}

TEST(TestFileFormat, StatesCompareBitForBit)
{
    RegisterState a;
    RegisterState b;
    // Comparing doubles with == would call a NaN unequal even to itself; here the same bits must
    // count as equal.
    a.fpr[2] = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
    b.fpr[2] = a.fpr[2];
    EXPECT_EQ(a, b);
    b.fpr[2] = std::bit_cast<double>(uint64_t{0x7FF8000000000001});
    EXPECT_NE(a, b);
    // Puts the NaN back so that the sign of zero is the only difference left; == on doubles would
    // treat -0.0 and 0.0 as equal.
    b.fpr[2] = a.fpr[2];
    b.fpr[0] = -0.0;
    EXPECT_NE(a, b);
}

// The fields that differ, by the names of the registers they hold.
TEST(TestFileFormat, DifferingSlotsNameTheRegisters)
{
    RegisterState a;
    a.fpr[Fpr::f3] = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
    RegisterState b = a;
    EXPECT_TRUE(differingSlots(a, b).none());
    b.xer = 0x20000000;
    b.gpr[Gpr::r5] = 1;
    b.fpr[Fpr::f1] = -0.0;
    b.fpr[Fpr::f3] = std::bit_cast<double>(uint64_t{0x7FF8000000000001});
    std::string names;
    const RegisterSlots differing = differingSlots(a, b);
    for (std::size_t slot = 0; slot < registerSlots.size(); ++slot)
    {
        // Names are joined in slot order, not in the order of the assignments: slots 0, 6, 8 and
        // 10 give "xer r5 f1 f3 ", with a space after the last one too.
        names += differing[slot] ? std::string{registerSlots[slot].name} + " " : "";
    }
    EXPECT_EQ(names, "xer r5 f1 f3 ");
    // The enumerators are array indexes, and first is the number of the register at index 0: r5 is
    // gpr[2] and 3 + 2 = 5, f3 is fpr[2] and 1 + 2 = 3.
    EXPECT_EQ(Gpr::first + Gpr::r5, 5U);
    EXPECT_EQ(Fpr::first + Fpr::f3, 3U);
}

// The library's writer and reader: the writer's bytes are the archive's, over
// an earlier file, whichever durability is asked; a write into a missing
// directory is a value, not a file.
TEST(TestFileFormat, WriterAndReaderMeetOnDisk)
{
    testsupport::ScratchDir scratch{"case-file-writer"};
    TestFile file;
    file.tests.push_back({0x7CA32214, {}, {}});
    file.tests[0].output.gpr = {1, 2, 3, 4};
    file.tests.push_back({0x38830001, {}, {}});
    file.tests[1].input.fpr[0] = -0.0;
    const std::filesystem::path path = scratch.path / "add";
    for (const Durability durability : {Durability::Replaceable, Durability::Durable})
    {
        // The old content is put back in each round, so both durabilities have to replace a file
        // and neither can pass on the bytes of the round before.
        ASSERT_TRUE(testsupport::writeFile(path, "an earlier file"));
        const WriteResult written = writeTestFile(path, file, durability);
        ASSERT_TRUE(written.ok()) << describe(written);
        EXPECT_EQ(written.asked, 8U + 2 * 132);
        EXPECT_EQ(written.written, written.asked);
        EXPECT_EQ(testsupport::readFile(path), saved(file));
    }
    TestFile loaded;
    const ReadResult read = readTestFile(path, loaded);
    ASSERT_TRUE(read.ok()) << describe(read);
    ASSERT_EQ(loaded.tests.size(), 2U);
    EXPECT_EQ(loaded.tests[0].output, file.tests[0].output);
    EXPECT_EQ(loaded.tests[1].input, file.tests[1].input);

    const WriteResult missing = writeTestFile(scratch.path / "missing" / "add", file, Durability::Durable);
    EXPECT_EQ(missing.failedStep, WriteStep::Open);
    EXPECT_EQ(missing.written, 0U);
    EXPECT_EQ(describe(missing), "No such file or directory");
    // The one entry is "add": no temporary stayed behind, and the failed write did not create the
    // missing directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{scratch.path}, {}), 1);
}

#ifndef _WIN32
// A file that is no regular file comes as it is written, in pieces: the
// reader takes the count, then the records, then waits for the end.
TEST(TestFileFormat, ReaderTakesAPipeInPieces)
{
    testsupport::ScratchDir scratch{"case-file-pipe"};
    const std::filesystem::path path = scratch.path / "pipe";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    TestFile file;
    // 600 records make 8 + 600 * 132 = 79208 bytes, more than a pipe of 64 KiB holds, so reading
    // and writing must overlap. Pieces of 1000 bytes also end in the middle of records, since 132
    // does not divide 1000.
    for (uint32_t index = 0; index < 600; ++index)
    {
        file.tests.push_back({index, {}, {}});
        file.tests.back().output.fpr[Fpr::f4] = -0.0;
    }
    const std::string bytes = saved(file);
    // Opening a FIFO for writing waits until a reader opens it, so the writer needs its own
    // thread; on one thread the test would hang.
    std::thread writer(
        [&]
        {
            std::FILE* out = std::fopen(path.c_str(), "wb");
            for (std::size_t at = 0; at < bytes.size(); at += 1000)
            {
                std::fwrite(bytes.data() + at, 1, std::min<std::size_t>(1000, bytes.size() - at), out);
                // Without the flush, stdio would gather the pieces in its buffer and send them in
                // blocks of its own size.
                std::fflush(out);
            }
            std::fclose(out);
        });
    TestFile loaded;
    const ReadResult read = readTestFile(path, loaded);
    // The join comes before the assertions: a failing ASSERT returns at once, and destroying a
    // thread that is still joinable ends the program.
    writer.join();
    ASSERT_TRUE(read.ok()) << describe(read);
    EXPECT_EQ(saved(loaded), bytes);
}
#endif

// Every way a read fails, as a value and as the line the tools print.
TEST(TestFileFormat, ReadFailuresAreValues)
{
    testsupport::ScratchDir scratch{"case-file-reader"};
    const std::string one = saved(TestFile{{TestCase{0x7CA32214, {}, {}}}});
    std::string damaged = one;
    damaged[7] = 0x10;
    // The count now says 2 while one record follows. Forty bytes of a second record are added in
    // the table, so the reader gets one whole record and then a short one.
    std::string two = one;
    two[0] = 2;
    const struct
    {
        const char* name;
        std::string bytes;
        ReadStep step;
        const char* line;
    } cases[] = {
        {"empty", "", ReadStep::Truncated,
         "truncated after 0 whole records: Failed to read 8 bytes from input stream! Read 0"},
        {"short-record", two + one.substr(8, 40), ReadStep::Truncated,
         "truncated after 1 whole record: Failed to read 132 bytes from input stream! Read 40"},
        {"damaged-count", damaged, ReadStep::Truncated,
         "truncated after 1 whole record: Failed to read 132 bytes from input stream! Read 0"},
        {"trailing", one + "zz", ReadStep::Trailing, "unexpected bytes after 1 record (2 of 142 bytes)"},
    };
    for (const auto& test : cases)
    {
        ASSERT_TRUE(testsupport::writeFile(scratch.path / test.name, test.bytes));
        // Starts with a record in it, so the final check proves that a failed read empties the
        // target, even when whole records were read before the failure.
        TestFile loaded{{TestCase{}}};
        const ReadResult read = readTestFile(scratch.path / test.name, loaded);
        EXPECT_EQ(read.failedStep, test.step) << test.name;
        EXPECT_EQ(describe(read), test.line) << test.name;
        EXPECT_TRUE(loaded.tests.empty()) << test.name;
    }
    TestFile loaded;
    EXPECT_EQ(describe(readTestFile(scratch.path / "missing", loaded)), "cannot open: No such file or directory");
    // A directory fails at the same step as a missing file, but with a line of its own, without
    // the "cannot open" prefix.
    const ReadResult folder = readTestFile(scratch.path, loaded);
    EXPECT_EQ(folder.failedStep, ReadStep::Open);
    EXPECT_EQ(describe(folder), "is a directory");
}

} // namespace
