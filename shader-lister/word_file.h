// The fixtures' word files: hexadecimal 32-bit words separated by white space;
// lines starting with '#' are comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shader_lister
{

// Appends the file's words; on failure `error` holds a one-line reason.
bool readWordFile(const std::string& path, std::vector<uint32_t>& words, std::string& error);

} // namespace shader_lister
