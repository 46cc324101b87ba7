// gsh-pack OUTPUT TYPE WORDS [TYPE WORDS ...]: packs microcode word files into
// a gsh container, one block of the given type per word file. A word file holds
// hexadecimal 32-bit words separated by white space; lines starting with '#'
// are comments. Builds the sample container and test inputs; not installed.
#include "shader-lister/gsh_writer.h"
#include "shader-lister/word_file.h"

#include "latte/encode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0)
    {
        std::printf("Usage: gsh-pack OUTPUT TYPE WORDS [TYPE WORDS ...]\n");
        return 1;
    }
    shader_lister::GshWriter file;
    file.fileHeader();
    for (int arg = 2, index = 0; arg < argc; arg += 2, ++index)
    {
        std::vector<uint32_t> words;
        std::string error;
        if (!shader_lister::readWordFile(argv[arg + 1], words, error))
        {
            std::printf("%s\n", error.c_str());
            return 1;
        }
        const uint32_t type = uint32_t(std::strtoul(argv[arg], nullptr, 10));
        file.block({.type = type, .index = uint32_t(index)}, latte::encode::littleEndianBytes(words));
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    const std::vector<uint8_t>& bytes = file.bytes;
    const bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out == nullptr || std::fclose(out) != 0 || !written)
    {
        std::printf("Cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
