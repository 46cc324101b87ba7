// gsh-pack OUTPUT TYPE WORDS [TYPE WORDS ...]: packs microcode word files into
// a gsh container, one block of the given type per word file. A word file holds
// hexadecimal 32-bit words separated by white space; lines starting with '#'
// are comments. Builds the sample container and test inputs; not installed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

void putBigEndian(std::vector<uint8_t>& out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(uint8_t(word >> shift));
    }
}

bool readWords(const char* path, std::vector<uint8_t>& data)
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
            // Microcode words are little-endian.
            for (int shift = 0; shift < 32; shift += 8)
            {
                data.push_back(uint8_t(word >> shift));
            }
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
    std::vector<uint8_t> file;
    // File header: magic, header size, major and minor version, GPU version,
    // alignment mode, two reserved words.
    for (uint32_t word : {0x47667832u, 32u, 7u, 1u, 2u, 1u, 0u, 0u})
    {
        putBigEndian(file, word);
    }
    for (int arg = 2, index = 0; arg < argc; arg += 2, ++index)
    {
        std::vector<uint8_t> data;
        if (!readWords(argv[arg + 1], data))
        {
            return 1;
        }
        const uint32_t type = uint32_t(std::strtoul(argv[arg], nullptr, 10));
        for (uint32_t word : {0x424C4B7Bu, 32u, 1u, 0u, type, uint32_t(data.size()), 0u, uint32_t(index)})
        {
            putBigEndian(file, word);
        }
        file.insert(file.end(), data.begin(), data.end());
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0)
    {
        std::printf("Cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
