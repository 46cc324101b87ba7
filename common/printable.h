// File names as every tool prints them in its lines: a name holding a newline
// or another control byte would split a line, or forge one.
#pragma once

#include <string>
#include <string_view>

// The name with each control byte (0x00-0x1f, 0x7f) written as "\xHH", in
// lower-case hex, and a backslash that comes before an "x" as "\x5c", so that
// every "\x" shown starts an escape and no two names print alike. Everything
// else stays as it is: printable ASCII, UTF-8 (valid or not), and a
// backslash elsewhere, so that normal names and Windows paths print byte for
// byte.
inline std::string printable(std::string_view name)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size(); ++at)
    {
        const auto byte = static_cast<unsigned char>(name[at]);
        const bool escapeStart = byte == '\\' && at + 1 < name.size() && name[at + 1] == 'x';
        if (byte < 0x20 || byte == 0x7f || escapeStart)
        {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xf];
        }
        else
        {
            out += static_cast<char>(byte);
        }
    }
    return out;
}
