// A strict JSON reader for the tests: it accepts exactly the documents of the
// JSON grammar whose strings are well-formed UTF-8 without raw control
// characters, and keeps nothing of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jsoncheck
{

// Checks a text by recursive descent with one byte of lookahead. value() picks the rule from the
// next byte, and sequence() calls back into it for the members of objects and arrays. The methods
// share the position at_: on success it stands just past what was read, and on failure it stays
// where reading stopped, which problem() reports with the message from fail(). A false result must
// be passed straight up. Nothing is reset, so one Reader serves one call of problem(), and the
// text must outlive it.
class Reader
{
public:
    explicit Reader(std::string_view text) : text_{text} {}

    // Empty when the text is one valid document (and a newline or spaces after it);
    // otherwise what is wrong and where.
    std::string problem()
    {
        skipSpace();
        if (!value())
        {
            // A text with no value in it ends up in number(), so an empty one gives "digit
            // expected at byte 0".
            return error_ + " at byte " + std::to_string(at_);
        }
        skipSpace();
        return at_ == text_.size() ? "" : "text after the document at byte " + std::to_string(at_);
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
    int depth_ = 0;

    bool fail(const char* what)
    {
        error_ = what;
        return false;
    }
    // The end reads as 0x100, a value no byte has, so every comparison with a character fails
    // there and the loops need no bounds check of their own.
    unsigned peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : 0x100U; }
    void skipSpace()
    {
        while (peek() == ' ' || peek() == '\n' || peek() == '\t' || peek() == '\r')
        {
            ++at_;
        }
    }
    bool literal(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
        {
            return fail("bad literal");
        }
        at_ += word.size();
        return true;
    }
    bool digits()
    {
        if (peek() < '0' || peek() > '9')
        {
            return fail("digit expected");
        }
        while (peek() >= '0' && peek() <= '9')
        {
            ++at_;
        }
        return true;
    }
    bool number()
    {
        if (peek() == '-')
        {
            ++at_;
        }
        // A leading zero stands alone, as the grammar demands: in "01" the number ends after the 0
        // and the caller then finds the 1 as text after the document at byte 1.
        if (peek() == '0')
        {
            ++at_;
        }
        else if (!digits())
        {
            return false;
        }
        if (peek() == '.')
        {
            ++at_;
            if (!digits())
            {
                return false;
            }
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++at_;
            if (peek() == '+' || peek() == '-')
            {
                ++at_;
            }
            return digits();
        }
        return true;
    }
    bool hex4()
    {
        // at_ moves with k, so a failure points at the digit that is wrong.
        for (int k = 0; k < 4; ++k, ++at_)
        {
            const unsigned c = peek();
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            {
                return fail("bad \\u escape");
            }
        }
        return true;
    }
    // One UTF-8 sequence, checked against the well-formed byte ranges.
    bool utf8()
    {
        const unsigned first = peek();
        // The narrowed range applies to the second byte alone. It shuts out overlong forms after
        // E0 and F0, surrogates after ED and values above U+10FFFF after F4: ED A0 80, which would
        // be U+D800, fails at A0. C0 and C1 could start only overlong forms and are refused as
        // first bytes.
        unsigned low = 0x80;
        unsigned high = 0xBF;
        int more = 0;
        if (first >= 0xC2 && first <= 0xDF)
        {
            more = 1;
        }
        else if (first >= 0xE0 && first <= 0xEF)
        {
            more = 2;
            low = first == 0xE0 ? 0xA0 : low;
            high = first == 0xED ? 0x9F : high;
        }
        else if (first >= 0xF0 && first <= 0xF4)
        {
            more = 3;
            low = first == 0xF0 ? 0x90 : low;
            high = first == 0xF4 ? 0x8F : high;
        }
        else
        {
            return fail("byte that starts no UTF-8 sequence");
        }
        ++at_;
        for (int k = 0; k < more; ++k, ++at_)
        {
            // The end of the text, 0x100, lies above either upper bound, so a sequence cut short
            // fails here too.
            if (peek() < (k == 0 ? low : 0x80) || peek() > (k == 0 ? high : 0xBF))
            {
                return fail("malformed UTF-8");
            }
        }
        return true;
    }
    bool string()
    {
        ++at_; // the opening quote
        while (peek() != '"')
        {
            const unsigned c = peek();
            // The end has to be tested here, because the loop condition holds for it as well.
            if (c == 0x100U || c < 0x20)
            {
                return fail("unterminated string or raw control character");
            }
            if (c == '\\')
            {
                ++at_;
                const unsigned escape = peek();
                ++at_;
                if (escape == 'u')
                {
                    if (!hex4())
                    {
                        // After a backslash at the very end, escape is 0x100, which narrows to
                        // NUL; the view of permitted letters holds no NUL, so this is a bad escape
                        // as well.
                        return false;
                    }
                }
                else if (std::string_view{"\"\\/bfnrt"}.find(static_cast<char>(escape)) == std::string_view::npos)
                {
                    return fail("bad escape");
                }
            }
            else if (c < 0x80)
            {
                ++at_;
            }
            else if (!utf8())
            {
                return false;
            }
        }
        ++at_;
        return true;
    }
    template <typename Member>
    bool sequence(char close, Member member)
    {
        // Bounds the recursion: 64 levels pass and the 65th fails. Failing paths leave depth_
        // raised, which does no harm as a failure ends the whole read.
        if (++depth_ > 64)
        {
            return fail("nested too deep");
        }
        ++at_;
        skipSpace();
        // The empty list is settled before the loop, so after a comma a member must follow: "[1,]"
        // fails with "digit expected at byte 3".
        if (peek() == static_cast<unsigned char>(close))
        {
            ++at_;
            --depth_;
            return true;
        }
        while (true)
        {
            skipSpace();
            if (!member())
            {
                return false;
            }
            skipSpace();
            if (peek() == ',')
            {
                ++at_;
                continue;
            }
            if (peek() != static_cast<unsigned char>(close))
            {
                return fail("',' or end of list expected");
            }
            ++at_;
            --depth_;
            return true;
        }
    }
    bool value()
    {
        switch (peek())
        {
        case '{':
            // A member is a key, a colon and any value. Keys are not kept, so repeated ones pass.
            return sequence('}',
                            [this]
                            {
                                if (peek() != '"')
                                {
                                    return fail("key expected");
                                }
                                if (!string())
                                {
                                    return false;
                                }
                                skipSpace();
                                if (peek() != ':')
                                {
                                    return fail("':' expected");
                                }
                                ++at_;
                                skipSpace();
                                return value();
                            });
        case '[':
            return sequence(']', [this] { return value(); });
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            // Takes every other byte too; one that starts no number fails there as a missing
            // digit.
            return number();
        }
    }
};

inline std::string problem(std::string_view text)
{
    return Reader{text}.problem();
}

} // namespace jsoncheck
