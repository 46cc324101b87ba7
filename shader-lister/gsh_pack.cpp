// gsh-pack OUTPUT TYPE WORDS [TYPE WORDS ...]: packs microcode word files into
// a gsh container, one block of the given type per word file. A word file holds
// hexadecimal 32-bit words separated by white space; lines starting with '#'
// are comments. Builds the sample container and test inputs; not installed.
#include "shader-lister/gsh_writer.h"

#include "latte/encode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

bool readWords(const char* path, std::vector<uint32_t>& words)
{
    std::ifstream in(path);
    if (!in)
    {
        std::printf("Cannot open %s\n", path);
        return false;
    }
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line[0] == '#')
        {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        while (fields >> field)
        {
            char* end = nullptr;
            const unsigned long word = std::strtoul(field.c_str(), &end, 16);
            if (*end != '\0' || word > 0xFFFFFFFFul)
            {
                std::printf("Bad word '%s' in %s\n", field.c_str(), path);
                return false;
            }
            words.push_back(uint32_t(word));
        }
    }
    return true;
}

} // namespace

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
        if (!readWords(argv[arg + 1], words))
        {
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
