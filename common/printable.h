// File names as every tool prints them in its lines: a name holding a newline
// or another control character would split a line, or forge one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace printable_detail
{

// The length of the valid UTF-8 sequence at `at` (2 to 4 bytes), or 0 when
// the byte there starts none: overlong forms, surrogates and code points past
// U+10FFFF are not valid.
inline std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto byteAt = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned lead = byteAt(at);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    if (length == 0 || at + length > text.size())
    {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index)
    {
        const unsigned byte = byteAt(at + index);
        if (byte < (index == 1 ? low : 0x80) || byte > (index == 1 ? high : 0xbf))
        {
            return 0;
        }
    }
    return length;
}

// The C1 controls (U+0080-U+009F) and the line and paragraph separators
// (U+2028, U+2029): readers that honour Unicode's line breaks split a line
// at U+0085, U+2028 and U+2029.
inline bool breaksLines(std::string_view sequence)
{
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(sequence[index]); };
    return (sequence.size() == 2 && byte(0) == 0xc2 && byte(1) <= 0x9f) ||
           (sequence.size() == 3 && byte(0) == 0xe2 && byte(1) == 0x80 && (byte(2) == 0xa8 || byte(2) == 0xa9));
}

} // namespace printable_detail

// The name with each control character written as "\xHH" per byte, in
// lower-case hex: the control bytes 0x00-0x1f and 0x7f, the UTF-8 forms of
// the C1 controls U+0080-U+009F and of U+2028 and U+2029, and the bytes
// 0x80-0x9f that stand outside a valid UTF-8 sequence (which a reader in a
// single-byte code page may take for C1 controls). A backslash that comes
// before an "x" is written "\x5c", so that every "\x" shown starts an escape
// and no two names print alike. Everything else stays as it is: printable
// ASCII, every other UTF-8 character, other bytes of invalid UTF-8, and a
// backslash elsewhere, so that normal names and Windows paths print byte for
// byte.
inline std::string printable(std::string_view name)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    const auto escape = [&](unsigned char byte)
    {
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    };
    for (std::size_t at = 0; at < name.size();)
    {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte >= 0x80)
        {
            const std::size_t length = printable_detail::utf8Length(name, at);
            if (length == 0)
            {
                if (byte <= 0x9f)
                {
                    escape(byte);
                }
                else
                {
                    out += static_cast<char>(byte);
                }
                ++at;
                continue;
            }
            const std::string_view sequence = name.substr(at, length);
            if (printable_detail::breaksLines(sequence))
            {
                for (const char part : sequence)
                {
                    escape(static_cast<unsigned char>(part));
                }
            }
            else
            {
                out += sequence;
            }
            at += length;
            continue;
        }
        const bool escapeStart = byte == '\\' && at + 1 < name.size() && name[at + 1] == 'x';
        if (byte < 0x20 || byte == 0x7f || escapeStart)
        {
            escape(byte);
        }
        else
        {
            out += static_cast<char>(byte);
        }
        ++at;
    }
    return out;
}
