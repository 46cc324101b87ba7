/*
 * Reads a text file of hexadecimal words line by line, splitting at white space and stopping at
 * the first field that is not a word.
 */
#include "shader-lister/word_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace shader_lister
{

// `words` is not cleared first, and words read before a failure stay in it.
bool readWordFile(const std::string& path, std::vector<uint32_t>& words, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "Cannot open " + path;
        return false;
    }
    std::string line;
    uint64_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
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
            // `strtoul` stops at the first character it cannot use, so "12G4" leaves `end` at the
            // G.
            if (*end != '\0' || word > 0xFFFFFFFFul)
            {
                // A binary file would print its bytes here: the line says
                // where the text stops being words, not what it holds.
                error = path + ", line " + std::to_string(lineNumber) +
                        ": not a hexadecimal 32-bit word (raw microcode is read with --raw)";
                return false;
            }
            words.push_back(uint32_t(word));
        }
    }
    // `getline` ends the loop both at the end of the file and on a read error; only the latter
    // sets `bad`.
    if (in.bad())
    {
        error = "Cannot read " + path;
        return false;
    }
    return true;
}

} // namespace shader_lister
