/*
 * Builds Gsh files and raw microcode programs in memory and compares what the reader and the
 * lister make of them, down to the exact text and error line. A file grows by appending:
 * `fileHeader` gives its start, `putBlock` adds a block, and `list` runs the lister over the bytes
 * and captures both result and output. Offsets in the expected messages follow from 32-byte file
 * and block headers with the block data packed behind them, without padding.
 */
#include "shader-lister/shader_file.h"

#include "shader-lister/driver.h"
#include "shader-lister/gsh_writer.h"
#include "test-support/files.h"

#include "latte/encode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace shader_lister
{
namespace
{

using Bytes = std::vector<uint8_t>;

Bytes fileHeader(uint32_t magic = gshMagic)
{
    GshWriter writer;
    writer.fileHeader({.magic = magic});
    return writer.bytes;
}

// Moves the bytes into a writer and back, so `out` grows but pointers taken into it earlier may no
// longer hold. `magic` and `headerSize` exist to write odd headers: `headerSize` only fills the
// field, the header itself stays 32 bytes long.
void putBlock(Bytes& out, uint32_t type, const Bytes& data, uint32_t magic = blockMagic, uint32_t headerSize = 32)
{
    GshWriter writer{std::move(out)};
    writer.block({.magic = magic, .headerSize = headerSize, .type = type}, data);
    out = std::move(writer.bytes);
}

struct Listing
{
    bool ok = false;
    std::string text;
};

// `listBytes` returns 0 on success and writes its error line to the same stream as the listing, so
// `text` holds whatever was listed before a fault, followed by the message.
Listing list(const Bytes& file, const ListOptions& options = {})
{
    Listing listing;
    listing.text = testsupport::streamText([&](std::FILE* out)
                                           { listing.ok = listBytes(file.data(), file.size(), options, out) == 0; });
    return listing;
}

const std::string dashes = "----------------------------------------------\n";

// The three sections of one block whose disassembly text is `disassembly`.
std::string sections(const std::string& disassembly)
{
    // Holds only for programs that leave the Blocks and HLSL sections empty, as a lone NOP does.
    // The KILL test fills both and so spells its sections out.
    return dashes + "                  Disassembly                 \n" + dashes + disassembly + "\n\n" + dashes +
           "                    Blocks                    \n" + dashes + "\n" + dashes +
           "                     HLSL                     \n" + dashes + "\n\n";
}

// A program of one CF slot: NOP with END_OF_PROGRAM, and its listing.
Bytes endingWith(latte::CfInst inst)
{
    // One CF slot is 8 bytes, so a block holding this program takes 32 + 8 = 40 bytes, and a block
    // behind a first one of these starts at 32 + 40 = 72.
    latte::encode::ProgramWords program;
    program.at(0, latte::encode::Cf{.inst = inst, .endOfProgram = true});
    return program.bytes();
}
const Bytes nopProgram = endingWith(latte::CfInst::Nop);
const std::string nopText = "00 NOP\n\nEND_OF_PROGRAM\n";

TEST(ShaderFile, ReaderReturnsTheGshBlocksAsViewsOfTheFile)
{
    Bytes file = fileHeader();
    putBlock(file, 11, {1, 2, 3});
    // The 3 bytes of the block before it run from 64 to 67, so this header starts at the unaligned
    // offset 67 and its data at 67 + 32 = 99. Its 4 bytes end at 103, where the next header
    // starts.
    putBlock(file, 7, {4, 5, 6, 7});
    putBlock(file, 5, {});
    putBlock(file, 6, {8});
    ShaderFileReader reader{file.data(), file.size(), 0};
    std::vector<GshBlock> shaders;
    std::string error;
    ASSERT_TRUE(readShaderFile(reader, shaders, error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(shaders.size(), 2u);
    EXPECT_EQ(shaders[0].offset, 67u);
    EXPECT_EQ(shaders[0].header.type, uint32_t(BlockType::PixelShaderProgram));
    EXPECT_EQ(shaders[0].header.dataSize, 4u);
    // Comparing pointers, not contents, shows that the data was not copied: a `GshBlock` is usable
    // only while the file's bytes stay where they are.
    EXPECT_EQ(shaders[0].data, file.data() + 99);
    EXPECT_EQ(shaders[1].offset, 103u);
    EXPECT_EQ(shaders[1].header.type, uint32_t(BlockType::VertexShaderProgram));
    EXPECT_EQ(shaders[1].header.dataSize, 0u);

    // A fault keeps the blocks before it.
    file.insert(file.end(), {'B', 'L', 'K', '['});
    // Fills the four magic bytes up to a whole 32-byte header; with fewer bytes the reader would
    // report a truncated header instead of the wrong magic.
    file.resize(file.size() + 28);
    // Growing `file` may have moved its bytes, so the reader needs the new pointer and the old
    // views must go. Clearing them also makes the count below come from this read alone.
    reader = ShaderFileReader{file.data(), file.size(), 0};
    shaders.clear();
    EXPECT_FALSE(readShaderFile(reader, shaders, error));
    EXPECT_EQ(error, "Unexpected block magic 1112296283");
    EXPECT_EQ(shaders.size(), 2u);
}

TEST(ShaderFile, WrongMagics)
{
    Bytes file = fileHeader(0x47667833); // "Gfx3"
    // Magics are printed in decimal: 0x47667833 is 1197897779.
    EXPECT_EQ(list(file).text, "Unexpected gsh magic 1197897779\n");
    EXPECT_FALSE(list(file).ok);

    file = fileHeader();
    putBlock(file, 5, nopProgram);
    putBlock(file, 7, nopProgram, 0x424C4B5B); // "BLK["
    // A good block behind the bad one: it must not appear in the listing, since the walk stops at
    // the first fault.
    putBlock(file, 7, nopProgram);
    const Listing listing = list(file);
    EXPECT_FALSE(listing.ok);
    EXPECT_EQ(listing.text, sections(nopText) + "Unexpected block magic 1112296283\n");
}

TEST(ShaderFile, AHeaderOnlyFileListsNothing)
{
    const Listing listing = list(fileHeader());
    EXPECT_TRUE(listing.ok);
    EXPECT_EQ(listing.text, "");
}

TEST(ShaderFile, OnlyVertexAndPixelBlocksAreListedInFileOrder)
{
    // An empty shader block still gets its sections; headerSize is never used.
    const Bytes vertex = endingWith(latte::CfInst::EndProgram);
    Bytes file = fileHeader();
    putBlock(file, 1, {1, 2, 3});
    putBlock(file, 7, nopProgram);
    putBlock(file, 6, nopProgram);
    // The field says 100, yet the data still begins 32 bytes after the header's start. Were the
    // field used, this program and the blocks after it would be read from the wrong place.
    putBlock(file, 5, vertex, blockMagic, 100);
    putBlock(file, 7, {});
    putBlock(file, 0xFFFFFFFF, {});
    const Listing listing = list(file);
    EXPECT_TRUE(listing.ok);
    EXPECT_EQ(listing.text, sections(nopText) + sections("00 END_PROGRAM\n\nEND_OF_PROGRAM\n") + sections(""));
}

TEST(ShaderFile, TruncatedFilesAreReportedWhereTheyEnd)
{
    struct Case
    {
        Bytes file;
        std::string text;
    };
    // A complete file of 32 + 32 + 8 = 72 bytes. The block cases below copy it and put their
    // damage behind it, so each must first list this block.
    Bytes shortHeader = fileHeader();
    putBlock(shortHeader, 7, nopProgram);
    const std::string first = sections(nopText);
    Bytes cutHeader = shortHeader;
    putBlock(cutHeader, 7, nopProgram);
    cutHeader.resize(shortHeader.size() + 20);
    Bytes strayBytes = shortHeader;
    strayBytes.insert(strayBytes.end(), {'B', 'L', 'K'});
    Bytes cutData = shortHeader;
    putBlock(cutData, 11, Bytes(100, 0));
    // Leaves 99 of the 100 bytes. Type 11 is not listed, but its data must still lie within the
    // file.
    cutData.resize(cutData.size() - 1);
    GshWriter hugeData{shortHeader};
    // Writes a header alone, with no data behind it, so the size it claims is checked against 0
    // remaining bytes.
    hugeData.blockHeader({.type = uint32_t(BlockType::VertexShaderProgram), .dataSize = 0xFF000000});

    Bytes magicOnly = fileHeader();
    // The magic is read before the rest: with fewer than 4 bytes the message asks for 4, and once
    // the right magic is there it asks for the whole 32.
    magicOnly.resize(4);
    Bytes cutFileHeader = fileHeader();
    cutFileHeader.resize(31);

    const std::vector<Case> cases = {
        {{}, "Truncated file header at offset 0: 0 bytes, 4 needed\n"},
        {{'G', 'f', 'x'}, "Truncated file header at offset 0: 3 bytes, 4 needed\n"},
        {magicOnly, "Truncated file header at offset 0: 4 bytes, 32 needed\n"},
        {cutFileHeader, "Truncated file header at offset 0: 31 bytes, 32 needed\n"},
        {cutHeader, first + "Truncated block header at offset 72: 20 bytes, 32 needed\n"},
        {strayBytes, first + "Truncated block header at offset 72: 3 bytes, 32 needed\n"},
        {cutData, first + "Truncated block data at offset 104: 99 bytes, 100 needed\n"},
        {hugeData.bytes, first + "Truncated block data at offset 104: 0 bytes, 4278190080 needed\n"},
    };
    for (const Case& c : cases)
    {
        const Listing listing = list(c.file);
        EXPECT_FALSE(listing.ok);
        EXPECT_EQ(listing.text, c.text);
    }
}

TEST(ShaderFile, RefusesABlockThatNamesOneClauseTooOften)
{
    // 8193 ALU clause instructions that each name the 128 slots at slot 0 would
    // list over a million instructions from 64 KB.
    Bytes program;
    latte::encode::ProgramWords clauses;
    for (uint32_t i = 0; i < 8193; ++i)
    {
        // `count` is one less than the number of slots, so 127 names 128. 8192 of these would come
        // to exactly 1048576, the limit; one more gives 1048704.
        clauses.at(i, latte::encode::AluCf{.addr = 0, .count = 127});
    }
    program = clauses.bytes();
    Bytes file = fileHeader();
    putBlock(file, 7, nopProgram);
    putBlock(file, 5, program);
    putBlock(file, 7, nopProgram);
    const Listing listing = list(file);
    EXPECT_FALSE(listing.ok);
    EXPECT_EQ(listing.text,
              sections(nopText) +
                  "Shader block at offset 72 is too large to list: 1048704 clause slots, at most 1048576\n");
}

// Each block under its own cap can still add up to a file that would list for
// hours; the budget counts the clause slots and the CF instructions of every
// block listed so far.
TEST(ShaderFile, StopsWhereTheFileRunsPastItsBudget)
{
    // One ALU clause of two slots, named twice, and a NOP that ends the
    // program: four listed clause slots and three CF instructions.
    latte::encode::ProgramWords words;
    // Addresses count slots: both instructions name slots 3 and 4, right behind the three CF
    // slots. Slots named twice are charged twice, as they are listed twice.
    words.at(0, {latte::encode::AluCf{.addr = 3, .count = 1}, latte::encode::AluCf{.addr = 3, .count = 1}});
    words.at(2, latte::encode::Cf{.inst = latte::CfInst::Nop, .endOfProgram = true});
    const auto mov = latte::Op2Inst::Mov;
    words.at(3, {latte::encode::Alu{.op = mov}, latte::encode::Alu{.op = mov, .dstChan = 1, .last = true}});
    const Bytes program = words.bytes();
    Bytes one = fileHeader();
    putBlock(one, 7, program);
    // The lister's own text serves as the expected piece, because this test is about which blocks
    // appear, not how they look.
    const std::string block = list(one).text;

    Bytes file = fileHeader();
    putBlock(file, 7, program);
    putBlock(file, 11, program); // other blocks are not listed and cost nothing
    putBlock(file, 5, program);
    putBlock(file, 7, nopProgram); // no clause, one CF instruction
    putBlock(file, 7, program);
    struct Case
    {
        uint64_t budget;
        bool ok;
        std::string text;
    };
    // The running total is 7, 14, 15 and 22. A budget of 22 is met exactly and passes; 21 stops at
    // the last block and 6 at the first, and a refused block leaves no partial text.
    const Case cases[] = {
        {22, true, block + block + sections(nopText) + block},
        {21, false,
         block + block + sections(nopText) + "Shader file is too large to list: more than 21 instruction slots\n"},
        {6, false, "Shader file is too large to list: more than 6 instruction slots\n"},
    };
    for (const Case& c : cases)
    {
        const Listing listing = list(file, {.fileClauseSlots = c.budget});
        EXPECT_EQ(listing.ok, c.ok) << c.budget;
        EXPECT_EQ(listing.text, c.text) << c.budget;
    }
    // The default equals sixteen times the block limit of 1048576.
    EXPECT_EQ(ListOptions{}.fileClauseSlots, 16777216u);
}

// A shader number lists that block alone, counted over the shader blocks
// only, and the walk ends there: a fault after it is not reached. Under the
// words option a header line names the block, its stage and size.
TEST(ShaderFile, OneShaderBlockByItsNumber)
{
    const Bytes kill = endingWith(latte::CfInst::Kill);
    Bytes file = fileHeader();
    putBlock(file, 5, nopProgram);
    putBlock(file, 11, {1, 2, 3});
    putBlock(file, 7, kill);
    // The fault behind shader 2, which would fail the listing if the walk went on.
    putBlock(file, 7, nopProgram, blockMagic + 1);

    // Shader numbers start at 1 and skip the type 11 block, so 2 is the third block in the file.
    const Listing second = list(file, {.shader = 2});
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.text, dashes + "                  Disassembly                 \n" + dashes +
                               "00 KILL POP_CNT(0) ADDR(0)\n\nEND_OF_PROGRAM\n\n\n" + dashes +
                               "                    Blocks                    \n" + dashes + "0 KILL\n\n" + dashes +
                               "                     HLSL                     \n" + dashes +
                               "// Unimplemented KILL;\n\n\n");

    const Listing withWords = list(file, {.sections = {.blocks = false, .hlsl = false, .words = true}, .shader = 1});
    EXPECT_TRUE(withWords.ok);
    EXPECT_EQ(withWords.text,
              "Shader 1: vertex shader, block type 5 at offset 32, 8 bytes of microcode at offset 64\n" + dashes +
                  "                  Disassembly                 \n" + dashes +
                  "0000: 00000000 00200000  00 NOP\n\nEND_OF_PROGRAM\n\n\n");

    // The number of shader blocks is known only after walking the whole file, so this one has no
    // faulty block at its end.
    Bytes two = fileHeader();
    putBlock(two, 5, nopProgram);
    putBlock(two, 7, kill);
    const Listing missing = list(two, {.shader = 3});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "No shader 3: the file holds 2 shader blocks\n");
    const Listing raw = list(nopProgram, {.input = InputKind::RawPixel, .shader = 2});
    EXPECT_FALSE(raw.ok);
    EXPECT_EQ(raw.text, "No shader 2: a raw program is one shader\n");
    // Raw input has no headers, so its microcode starts at offset 0 and the header line says "raw"
    // in place of a block type.
    const Listing rawWords =
        list(nopProgram,
             {.input = InputKind::RawPixel, .sections = {.blocks = false, .hlsl = false, .words = true}, .shader = 1});
    EXPECT_TRUE(rawWords.ok);
    EXPECT_EQ(rawWords.text, "Shader 1: pixel shader, raw, 8 bytes of microcode at offset 0\n" + dashes +
                                 "                  Disassembly                 \n" + dashes +
                                 "0000: 00000000 00200000  00 NOP\n\nEND_OF_PROGRAM\n\n\n");
}

TEST(ShaderFile, RawProgramsKeepTheBlockLimit)
{
    Bytes file = fileHeader();
    putBlock(file, 5, nopProgram);
    // The same program wrapped in a file, to show that raw input gives the same text.
    const std::string inside = list(file).text;
    const Listing raw = list(nopProgram, {.input = InputKind::RawVertex});
    EXPECT_TRUE(raw.ok);
    EXPECT_EQ(raw.text, inside);
    const Listing empty = list({}, {.input = InputKind::RawPixel});
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.text, "Raw program of 0 bytes is shorter than one CF slot (8 bytes)\n");

    // Two clauses naming the program's own two slots: four listed slots.
    latte::encode::ProgramWords clauses;
    // Each clause asks for 128 slots but the program has only 2, and just those are counted: 2 + 2
    // = 4, one over the limit of 3 set below.
    clauses.at(0, {latte::encode::AluCf{.addr = 0, .count = 127}, latte::encode::AluCf{.addr = 0, .count = 127}});
    const Listing tooLarge = list(clauses.bytes(), {.input = InputKind::RawPixel, .blockClauseSlots = 3});
    EXPECT_FALSE(tooLarge.ok);
    EXPECT_EQ(tooLarge.text, "Shader program is too large to list: 4 clause slots, at most 3\n");
}

// CF instructions alone name no clause, yet each is listed: a program of them
// meets the file's budget as clause slots would.
TEST(ShaderFile, CfInstructionsCountAgainstTheFileBudget)
{
    latte::encode::ProgramWords words;
    for (uint32_t i = 0; i < 9; ++i)
    {
        words.at(i, latte::encode::Cf{.inst = latte::CfInst::LoopContinue});
    }
    words.at(9, latte::encode::Cf{.inst = latte::CfInst::Nop, .endOfProgram = true});
    // Sits behind the instruction that ends the program, so the count stays at 10. If it were
    // charged, the run with a budget of 10 would fail.
    words.at(10, latte::encode::Cf{.inst = latte::CfInst::LoopContinue}); // past the end: not listed
    const Bytes program = words.bytes();
    Bytes file = fileHeader();
    putBlock(file, 7, program);
    const std::string listed = list(file).text;
    const std::string refused = "Shader file is too large to list: more than 9 instruction slots\n";
    // Both kinds of input must share the budget and its message, with identical text when the
    // program fits.
    for (const InputKind input : {InputKind::Gsh, InputKind::RawPixel})
    {
        const Bytes& bytes = input == InputKind::Gsh ? file : program;
        const Listing atBudget = list(bytes, {.input = input, .fileClauseSlots = 10});
        EXPECT_TRUE(atBudget.ok);
        EXPECT_EQ(atBudget.text, listed);
        const Listing over = list(bytes, {.input = input, .fileClauseSlots = 9});
        EXPECT_FALSE(over.ok);
        EXPECT_EQ(over.text, refused);
    }
}

} // namespace
} // namespace shader_lister
