// Text and JSON forms of instruction words and register values, shared by the
// listing and the comparison.
#pragma once

#include "common/case_file.h"
#include "common/decode_word.h"
#include "text/text_sink.h"

#include <cstddef>
#include <cstdint>
#include <fmt/format.h>
#include <string>
#include <string_view>

// A 32-bit register as 8 hex digits; a floating-point register as its 16 hex
// digits of bits and its shortest round-trip value ("3ff8000000000000 1.5").
std::string slotText(const cpuprobe::RegisterState& state, std::size_t slot);

// Terminal colours; every helper leaves the text as it is when colour is off.
struct Colour
{
    bool enabled = false;

    std::string paint(std::string_view code, std::string_view text) const;
    std::string bold(std::string_view text) const { return paint("1", text); }
    std::string yellow(std::string_view text) const { return paint("33", text); }
    std::string red(std::string_view text) const { return paint("31", text); }
    std::string green(std::string_view text) const { return paint("32", text); }
};

// "1 record", "2 records".
std::string counted(std::size_t count, std::string_view noun);

// text followed by spaces up to width characters (at least one space).
std::string padded(std::string_view text, std::size_t width);

// A JSON string literal, escaping quotes, backslashes and control characters.
// Bytes that are not part of well-formed UTF-8 become U+FFFD, so that the
// document stays valid for every reader.
void appendJsonString(text::TextSink& out, std::string_view text);

// "key": "text", and for a text that is not UTF-8 (a file name is any bytes)
// also "keyBytes": "<the bytes in hex>", since U+FFFD alone loses them and an
// escape such as \u00ff would read as the character U+00FF.
void appendJsonName(text::TextSink& out, std::string_view key, std::string_view text);

// {"row": "add", "mnemonic": "add.", "fields": {"rD": 5, ...}} with the raw field
// bits, or null when no row matches.
void appendJsonDecoded(text::TextSink& out, uint32_t word);

// A 32-bit register as a number; a floating-point register as {"bits": "<16 hex
// digits>", "value": v}, v a number when finite and "nan", "-nan", "inf" or
// "-inf" otherwise.
void appendJsonSlot(text::TextSink& out, const cpuprobe::RegisterState& state, std::size_t slot);

// {"xer": 0, "cr": 0, ..., "f4": {...}} in file order.
void appendJsonState(text::TextSink& out, const cpuprobe::RegisterState& state);
