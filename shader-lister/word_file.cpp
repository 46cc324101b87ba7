/*
 * Reads a word file line by line, splits each line at white space and parses every field as
 * hexadecimal. Words are appended as they are read, so those before a bad field stay in `words`
 * after a failure.
 */
#include "shader-lister/word_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace shader_lister
{

bool readWordFile(const std::string& path, std::vector<uint32_t>& words, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "Cannot open " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line))
    {
        // Only a '#' in the first column starts a comment; elsewhere it makes a bad word.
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
            // Parsing must use up the whole field: "12G4" stops at the G and is refused.
            if (*end != '\0' || word > 0xFFFFFFFFul)
            {
                error = "Bad word '";
                error.append(field).append("' in ").append(path);
                return false;
            }
            words.push_back(uint32_t(word));
        }
    }
    // `getline` also ends the loop on a read error, which would otherwise pass for the end of the
    // file.
    if (in.bad())
    {
        error = "Cannot read " + path;
        return false;
    }
    return true;
}

} // namespace shader_lister
