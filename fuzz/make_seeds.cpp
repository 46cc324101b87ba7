// make-fuzz-seeds DIR: writes the seed corpora of every fuzz target under DIR,
// one folder per target, from the project's own code: containers packed from
// the shader fixtures, message streams built by the protocol's encoders, and
// test files from the generator's enumeration. The output is small and kept
// in the repository; fuzz/README.md says when to run this again.
#include "common/case_archive.h"
#include "common/instruction_table.h"
#include "cpu-probe-gen/generate_tests.h"
#include "cpu-probe-server/packet.h"
#include "fuzz/server_script.h"
#include "latte/encode.h"
#include "shader-lister/gsh_format.h"
#include "shader-lister/gsh_writer.h"
#include "shader-lister/word_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace cpuprobe;

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Creates the folder if needed and replaces a seed of the same name. Nothing is ever deleted, so a
// seed that is renamed or dropped here leaves its old file behind.
void writeSeed(const fs::path& directory, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(directory);
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One check covers the open, the write and the flush: a stream that failed earlier stays
    // failed, and buffered bytes may only meet an error when flushed.
    if (!out.flush())
    {
        std::printf("Cannot write %s\n", (directory / name).c_str());
        std::exit(1);
    }
}

// --- shader-lister: containers of the fixture programs

Bytes fixtureBytes(const std::string& name)
{
    std::vector<uint32_t> words;
    std::string error;
    // A fixture that cannot be read ends the program, so no container is written with an empty
    // block in its place. Seeds written before that point stay on disk.
    if (!shader_lister::readWordFile(std::string(FIXTURES_DIR) + "/" + name + ".words", words, error))
    {
        std::printf("%s\n", error.c_str());
        std::exit(1);
    }
    return latte::encode::littleEndianBytes(words);
}

void shaderSeeds(const fs::path& directory)
{
    using shader_lister::BlockType;
    const struct
    {
        const char* name;
        BlockType type;
    } programs[] = {
        {"vs_transform", BlockType::VertexShaderProgram}, {"vs_math", BlockType::VertexShaderProgram},
        {"ps_loop", BlockType::PixelShaderProgram},       {"ps_nested", BlockType::PixelShaderProgram},
        {"ps_texture", BlockType::PixelShaderProgram},
    };
    for (const auto& program : programs)
    {
        shader_lister::GshWriter file;
        file.fileHeader();
        file.block({.type = uint32_t(program.type)}, fixtureBytes(program.name));
        writeSeed(directory, program.name, file.bytes);
    }
    // The smallest program: one CF instruction that ends it. The coverage
    // comparison starts from this seed alone.
    latte::encode::ProgramWords endOnly;
    endOnly.at(0, latte::encode::Cf{.inst = latte::CfInst::Nop, .endOfProgram = true});
    shader_lister::GshWriter minimal;
    minimal.fileHeader();
    minimal.block({.type = uint32_t(BlockType::PixelShaderProgram)}, endOnly.bytes());
    writeSeed(directory, "end-only", minimal.bytes);

    // Shader blocks around a block of another type, as the sample is.
    shader_lister::GshWriter sample;
    sample.fileHeader();
    // The index counts the blocks in file order across all types: 0, 1, 2.
    sample.block({.type = uint32_t(BlockType::VertexShaderProgram), .index = 0}, fixtureBytes("vs_transform"));
    sample.block({.type = 11, .index = 1}, fixtureBytes("other_block"));
    sample.block({.type = uint32_t(BlockType::PixelShaderProgram), .index = 2}, fixtureBytes("ps_loop"));
    writeSeed(directory, "sample", sample.bytes);
}

// --- cpu-probe-server: client scripts

template <typename Array>
Bytes bytesOf(const Array& array)
{
    // Copies an encoder's array into a Bytes, so that messages of different lengths share one type
    // and can be passed to joined.
    return Bytes(array.begin(), array.end());
}

Bytes version(std::uint32_t number)
{
    return bytesOf(encodeVersion({.version = number}));
}

Bytes result(std::uint32_t value)
{
    // The value goes into several fields so that answers can be told apart in a result file:
    // result(1) has xer 1, gpr 1, 2, 3, 4 and aux1 0xDEADBEEF00000001. The instr field is left at
    // its default; the fuzz target's model takes a result whose instr is 0 or that of the current
    // test.
    ExecuteTestPacket packet;
    packet.xer = value;
    packet.gpr = {value, value + 1, value + 2, value + 3};
    packet.aux1 = std::uint64_t{0xDEADBEEF} << 32 | value;
    packet.fpr[0] = 0x7FF4000000000001; // a signalling NaN
    return bytesOf(encodeExecuteTest(packet));
}

Bytes message(std::uint16_t size, std::uint16_t command)
{
    // At least four bytes, whatever the size field says, because the header writes below need
    // them. message(2, 1) therefore claims 2 bytes but puts 4 in the stream, while message(12, 99)
    // is a header and 8 zero bytes.
    Bytes bytes(size < 4 ? 4 : size, 0);
    bytes[0] = std::uint8_t(size >> 8);
    bytes[1] = std::uint8_t(size);
    bytes[2] = std::uint8_t(command >> 8);
    bytes[3] = std::uint8_t(command);
    return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    // Nothing marks where one part ends, so the pieces that deliver cuts can hold several messages
    // or split one.
    Bytes all;
    for (const Bytes& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

void serverSeeds(const fs::path& directory)
{
    using server_script::Writer;
    // Three files: a with 2 cases, b with none, c with 1.
    constexpr std::uint8_t shape = 3 | 2 << 2 | 0 << 4 | 1 << 6;
    // One result for each of the 2 + 0 + 1 cases in shape, so the script answers the whole test
    // set. A change to shape needs a matching change here.
    const Bytes wholeRun = joined({version(7), result(1), result(2), result(3)});

    Writer plain(shape);
    plain.deliver(0, wholeRun);
    plain.step(server_script::HangUp, 0);
    writeSeed(directory, "whole-run", plain.bytes);

    Writer byteByByte(shape);
    // The second version(1) comes before the run is over, which makes the model send the current
    // test again. Three results answer the three cases, so result(4) and version(2) arrive after
    // the end, where the model ignores both.
    byteByByte.deliver(0,
                       joined({version(1), message(12, 99), message(4, 99), result(1), version(1), result(2), result(3),
                               result(4), version(2)}),
                       1);
    writeSeed(directory, "byte-by-byte", byteByByte.bytes);

    Writer twoClients(shape);
    // The target opens client 0 before it reads any step, so this connects client 1. It must come
    // before the first step for client 1, since the target takes the session number modulo the
    // clients so far: with one client, 1 would mean client 0.
    twoClients.step(server_script::Connect, 0);
    twoClients.deliver(0, version(1));
    twoClients.deliver(1, version(2));
    twoClients.deliver(0, result(1));
    twoClients.deliver(1, joined({result(5), result(6)}), 7);
    twoClients.step(server_script::HangUp, 0);
    // A client that hung up keeps its place in the target's list, so the new one is client 2.
    twoClients.step(server_script::Connect, 0);
    twoClients.deliver(2, wholeRun, 33);
    // Client 1 goes on after client 2 has sent a whole run, so both write to the same result files
    // and the last to finish a file decides its content.
    twoClients.deliver(1, result(7));
    writeSeed(directory, "two-clients", twoClients.bytes);

    Writer stalled(shape);
    stalled.step(server_script::BlockSends, 0);
    stalled.deliver(0, joined({version(1), result(1), result(2)}));
    stalled.step(server_script::ResumeSends, 0);
    stalled.deliver(0, result(3));
    // The target adds one to the error byte, giving 105. An odd error is also reported by the
    // wait; an even one is left for a transfer to meet.
    stalled.fail(0, 104);
    writeSeed(directory, "stalled-then-failed", stalled.bytes);

    // One file with one case.
    Writer shortMessages(1 | 1 << 2);
    shortMessages.deliver(0, joined({message(4, 1), message(8, 10), message(2, 1)}));
    writeSeed(directory, "short-messages", shortMessages.bytes);

    // With no files the model finishes on the version message, so the result that follows answers
    // nothing.
    Writer noTests(0);
    noTests.deliver(0, joined({version(1), result(1)}));
    writeSeed(directory, "no-tests", noTests.bytes);
}

// --- test files and cpu-probe-show: the generator's own cases

Bytes saved(const TestFile& file)
{
    std::ostringstream out(std::ios::binary);
    saveTestFile(out, file);
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

TestFile generated(InstructionID id, std::size_t count)
{
    TestFile file;
    if (!buildTests(instructionTable().row(id), file))
    {
        std::printf("No cases for instruction %u\n", static_cast<unsigned>(id));
        std::exit(1);
    }
    // The count is an upper limit: min keeps resize from padding a short list with blank cases.
    file.tests.resize(std::min(file.tests.size(), count));
    return file;
}

TestFile answered(TestFile file)
{
    for (TestCase& test : file.tests)
    {
        test.output = test.input;
        test.output.gpr[2] = test.input.gpr[0] + test.input.gpr[1];
        test.output.cr ^= 0x20000000;
    }
    return file;
}

void testFileSeeds(const fs::path& testDirectory, const fs::path& showDirectory)
{
    const TestFile add = generated(InstructionID::add, 3);
    const TestFile fadd = generated(InstructionID::fadd, 2);
    const TestFile rlwinm = generated(InstructionID::rlwinm, 1);
    writeSeed(testDirectory, "empty", saved({}));
    writeSeed(testDirectory, "add", saved(add));
    writeSeed(testDirectory, "fadd", saved(fadd));
    writeSeed(testDirectory, "rlwinm-result", saved(answered(rlwinm)));

    // The show target's input: two bytes giving where the second file starts, then both files.
    const auto pair = [](const Bytes& a, const Bytes& b)
    {
        // High byte first: a first file of 300 bytes gives 1, 44. The length must fit 16 bits, so
        // a has to stay below 65536 bytes.
        Bytes bytes{std::uint8_t(a.size() >> 8), std::uint8_t(a.size())};
        bytes.insert(bytes.end(), a.begin(), a.end());
        bytes.insert(bytes.end(), b.begin(), b.end());
        return bytes;
    };
    TestFile changed = answered(add);
    // Needs at least two add cases. This register of the second case is the only thing set apart
    // from the other answered copy.
    changed.tests[1].output.fpr[3] = -0.0;
    writeSeed(showDirectory, "test-and-result", pair(saved(add), saved(answered(add))));
    writeSeed(showDirectory, "results-differ", pair(saved(answered(add)), saved(changed)));
    writeSeed(showDirectory, "floating-point", pair(saved(answered(fadd)), saved(answered(fadd))));
    Bytes extra = saved(rlwinm);
    // Added before pair measures the file, so the extra byte counts as part of the first file and
    // the second still starts in the right place.
    extra.push_back(0);
    writeSeed(showDirectory, "trailing-byte", pair(extra, saved({})));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::printf("Usage: make-fuzz-seeds DIR\n");
        return 1;
    }
    const fs::path root = argv[1];
    shaderSeeds(root / "shader-lister");
    serverSeeds(root / "server");
    // One call fills both folders, because the show seeds are pairs of the same generated files.
    testFileSeeds(root / "test-file", root / "show");
    return 0;
}
