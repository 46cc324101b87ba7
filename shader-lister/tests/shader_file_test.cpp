#include "shader-lister/shader_file.h"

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

void putWord(Bytes& out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(uint8_t(word >> shift));
    }
}

Bytes fileHeader(char last = '2')
{
    Bytes bytes(32, 0);
    bytes[0] = 'G';
    bytes[1] = 'f';
    bytes[2] = 'x';
    bytes[3] = uint8_t(last);
    return bytes;
}

void putBlock(Bytes& out, uint32_t type, const Bytes& data, uint32_t magic = blockMagic, uint32_t headerSize = 32)
{
    for (uint32_t word : {magic, headerSize, 1u, 0u, type, uint32_t(data.size()), 0u, 0u})
    {
        putWord(out, word);
    }
    out.insert(out.end(), data.begin(), data.end());
}

struct Listing
{
    bool ok = false;
    std::string text;
};

Listing list(const Bytes& file)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ShaderFileReader reader{file.data(), file.size(), 0};
    Listing listing;
    listing.ok = readShaderFile(reader, out);
    std::fclose(out);
    listing.text.assign(text, size);
    std::free(text);
    return listing;
}

const std::string dashes = "----------------------------------------------\n";

// The three sections of one block whose disassembly text is `disassembly`.
std::string sections(const std::string& disassembly)
{
    return dashes + "                  Disassembly                 \n" + dashes + disassembly + "\n\n" + dashes +
           "                    Blocks                    \n" + dashes + "\n" + dashes +
           "                     HLSL                     \n" + dashes + "\n\n";
}

// A program of one CF slot: NOP with END_OF_PROGRAM, and its listing.
const Bytes nopProgram = {0, 0, 0, 0, 0, 0, 0x20, 0};
const std::string nopText = "00 NOP\n\nEND_OF_PROGRAM\n";

TEST(ShaderFile, WrongMagics)
{
    Bytes file = fileHeader('3');
    EXPECT_EQ(list(file).text, "Unexpected gsh magic 1197897779\n");
    EXPECT_FALSE(list(file).ok);

    file = fileHeader();
    putBlock(file, 5, nopProgram);
    putBlock(file, 7, nopProgram, 0x424C4B5B); // "BLK["
    putBlock(file, 7, nopProgram);
    const Listing listing = list(file);
    EXPECT_FALSE(listing.ok);
    EXPECT_EQ(listing.text, sections(nopText) + "Unexpected block magic 1112296283\n");
}

TEST(ShaderFile, HeaderOnlyFilesListNothing)
{
    for (size_t size : {4, 5, 31, 32})
    {
        Bytes file = fileHeader();
        file.resize(size);
        const Listing listing = list(file);
        EXPECT_TRUE(listing.ok) << size;
        EXPECT_EQ(listing.text, "") << size;
    }
}

TEST(ShaderFile, OnlyVertexAndPixelBlocksAreListedInFileOrder)
{
    // An empty shader block still gets its sections; headerSize is never used.
    const Bytes vertex = {0, 0, 0, 0, 0, 0, 0xA0, 0x0C}; // END_PROGRAM with END_OF_PROGRAM
    Bytes file = fileHeader();
    putBlock(file, 1, {1, 2, 3});
    putBlock(file, 7, nopProgram);
    putBlock(file, 6, nopProgram);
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
    cutData.resize(cutData.size() - 1);
    Bytes hugeData = shortHeader;
    putBlock(hugeData, 5, {});
    hugeData[hugeData.size() - 12] = 0xFF; // dataSize 0xFF000000

    const std::vector<Case> cases = {
        {{}, "Truncated file header at offset 0: 0 bytes, 4 needed\n"},
        {{'G', 'f', 'x'}, "Truncated file header at offset 0: 3 bytes, 4 needed\n"},
        {cutHeader, first + "Truncated block header at offset 72: 20 bytes, 32 needed\n"},
        {strayBytes, first + "Truncated block header at offset 72: 3 bytes, 32 needed\n"},
        {cutData, first + "Truncated block data at offset 104: 99 bytes, 100 needed\n"},
        {hugeData, first + "Truncated block data at offset 104: 0 bytes, 4278190080 needed\n"},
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
    for (int i = 0; i < 8193; ++i)
    {
        program.insert(program.end(), {0, 0, 0, 0, 0, 0, 0xFC, 0x21});
    }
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

} // namespace
} // namespace shader_lister
