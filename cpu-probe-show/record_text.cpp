// Formatting of words and register values, one rule per operand kind.
#include "cpu-probe-show/record_text.h"

#include "common/decode_word.h"
#include "common/register_slots.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

using namespace cpuprobe;

namespace
{

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when
// the bytes there are not one (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    // Reading past the end gives 0, which is below every continuation range, so a sequence cut
    // short fails the checks below without a length test of its own.
    const auto byte = [&](std::size_t offset) -> unsigned
    { return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0U; };
    const unsigned first = byte(0);
    if (first < 0x80)
    {
        return 1;
    }
    // The range the second byte must fall in narrows for the leading bytes that
    // could otherwise start an overlong form, a surrogate or a code point past U+10FFFF.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    std::size_t length = 0;
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the final else with
    // stray continuation bytes and everything above 0xF4.
    if (first >= 0xC2 && first <= 0xDF)
    {
        length = 2;
    }
    else if (first >= 0xE0 && first <= 0xEF)
    {
        length = 3;
        // E0 80 80 would spell U+0000 in three bytes, and ED A0 80 would be the surrogate U+D800;
        // the narrowed bounds refuse both.
        low = first == 0xE0 ? 0xA0 : low;
        high = first == 0xED ? 0x9F : high;
    }
    else if (first >= 0xF0 && first <= 0xF4)
    {
        length = 4;
        low = first == 0xF0 ? 0x90 : low;
        high = first == 0xF4 ? 0x8F : high;
    }
    else
    {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
    {
        return 0;
    }
    for (std::size_t offset = 2; offset < length; ++offset)
    {
        if (byte(offset) < 0x80 || byte(offset) > 0xBF)
        {
            return 0;
        }
    }
    return length;
}

bool isUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t length = utf8SequenceLength(text, at);
        // This must return before the addition below, since a length of 0 would never move on.
        // Empty text passes.
        if (length == 0)
        {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace

std::string slotText(const RegisterState& state, std::size_t slot)
{
    const uint64_t bits = slotBits(state, slot);
    if (registerSlots[slot].kind == SlotKind::Word)
    {
        return fmt::format("{:08x}", bits);
    }
    // The bits stand beside the value because different NaNs can print alike; the bit cast
    // reinterprets them without converting.
    return fmt::format("{:016x} {}", bits, std::bit_cast<double>(bits));
}

std::string Colour::paint(std::string_view code, std::string_view text) const
{
    if (!enabled)
    {
        return std::string{text};
    }
    // The closing code resets every attribute, so text painted inside painted text also ends the
    // outer colour.
    return fmt::format("\x1b[{}m{}\x1b[0m", code, text);
}

std::string counted(std::size_t count, std::string_view noun)
{
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

std::string padded(std::string_view text, std::size_t width)
{
    std::string out{text};
    // Width counts bytes, not screen columns. "addo." at width 8 gets 3 spaces; a text of 8 bytes
    // or more still gets one, so columns never run together.
    out.append(text.size() < width ? width - text.size() : 1, ' ');
    return out;
}

void appendJsonString(text::TextSink& out, std::string_view text)
{
    out.push_back('"');
    std::size_t at = 0;
    while (at < text.size())
    {
        const char c = text[at];
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0)
        {
            // The bytes themselves are in the companion "...Bytes" field.
            out.format("\\ufffd");
            // Only one byte is skipped, so reading picks up again at the next possible start: E2
            // 82 41 gives two replacements and then "A".
            ++at;
            continue;
        }
        if (c == '"' || c == '\\')
        {
            out.push_back('\\');
            out.push_back(c);
        }
        else if (static_cast<unsigned char>(c) < 0x20)
        {
            out.format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        }
        else
        {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    out.push_back('"');
}

void appendJsonName(text::TextSink& out, std::string_view key, std::string_view text)
{
    // The key goes out unescaped, so it must hold no quote, backslash or control character.
    out.format("\"{}\": ", key);
    appendJsonString(out, text);
    if (!isUtf8(text))
    {
        out.format(", \"{}Bytes\": \"", key);
        for (const char c : text)
        {
            out.format("{:02x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        }
        out.push_back('"');
    }
}

void appendJsonDecoded(text::TextSink& out, uint32_t word)
{
    const DecodedWord decoded = decodeWord(word);
    if (decoded.row == nullptr)
    {
        out.format("null");
        return;
    }
    // Doubled braces are the format library's escape for a single one, so the four at the end
    // close both "fields" and the object.
    out.format("{{\"row\": ");
    appendJsonString(out, decoded.row->name);
    out.format(", \"mnemonic\": ");
    appendJsonString(out, decoded.mnemonic);
    out.format(", \"fields\": {{");
    const char* separator = "";
    for (const OperandValue& operand : decoded.operands)
    {
        out.format("{}\"{}\": {}", separator, fieldName(operand.field), operand.value);
        separator = ", ";
    }
    out.format("}}}}");
}

void appendJsonSlot(text::TextSink& out, const RegisterState& state, std::size_t slot)
{
    const uint64_t bits = slotBits(state, slot);
    if (registerSlots[slot].kind == SlotKind::Word)
    {
        out.format("{}", bits);
        return;
    }
    const double value = std::bit_cast<double>(bits);
    // JSON has no literal for an infinity or a NaN.
    if (std::isfinite(value))
    {
        // The value is unquoted here, as a JSON number; the other branch differs only in quoting
        // it.
        out.format("{{\"bits\": \"{:016x}\", \"value\": {}}}", bits, value);
    }
    else
    {
        out.format("{{\"bits\": \"{:016x}\", \"value\": \"{}\"}}", bits, value);
    }
}

void appendJsonState(text::TextSink& out, const RegisterState& state)
{
    out.push_back('{');
    for (std::size_t slot = 0; slot < registerSlots.size(); ++slot)
    {
        out.format("{}\"{}\": ", slot == 0 ? "" : ", ", registerSlots[slot].name);
        appendJsonSlot(out, state, slot);
    }
    out.push_back('}');
}
