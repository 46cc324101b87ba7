// Header words go out big-endian; block data is copied as it is.
#include "shader-lister/gsh_writer.h"

namespace shader_lister
{
namespace
{

void putBigEndian(std::vector<uint8_t>& out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(uint8_t(word >> shift));
    }
}

} // namespace

void GshWriter::fileHeader(const FileHeader& header)
{
    forEachWord(header, [this](uint32_t word) { putBigEndian(bytes, word); });
}

void GshWriter::blockHeader(const BlockHeader& header)
{
    forEachWord(header, [this](uint32_t word) { putBigEndian(bytes, word); });
}

void GshWriter::block(BlockHeader header, const uint8_t* data, size_t size)
{
    header.dataSize = uint32_t(size);
    blockHeader(header);
    bytes.insert(bytes.end(), data, data + size);
}

} // namespace shader_lister
