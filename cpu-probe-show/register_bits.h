// The named parts of XER, CR, FPSCR (aux1) and the client's fault marker
// (aux2), so that a difference in them reads as the flags that differ rather
// than as two hex words.
#pragma once

#include "cpu-probe-show/record_text.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class BitKind
{
    Flag,     // one bit, shown as 0 or 1
    Count,    // a number in the masked bits, shown in decimal
    Other,    // bits with no name of their own, shown as the masked word in hex
    CrField,  // four bits LT GT EQ SO, shown by the names of the bits that are set
    Fprf,     // FPSCR's five result bits, shown as binary and the class they name: "00100 +normal"
    Rounding, // FPSCR's RN, shown as its number and mode: "2 +inf"
    Signal,   // the client's fault marker: "-" for none, else the signal's name: "SIGFPE"
};

struct BitPart
{
    std::string_view name;
    uint32_t mask;
    BitKind kind;
};

// The parts of the register in slot (into registerSlots), most significant
// first; empty for a register that has none.
std::span<const BitPart> bitParts(std::size_t slot);

// The part's value in a word as text: "1", "5", "00000100", "LT SO" or "-" for a CR field with no bit set.
std::string bitPartText(const BitPart& part, uint32_t word);

// The part's value as JSON: a number, or for a CR field a list of the set bits' names.
void appendBitPartJson(text::TextSink& out, const BitPart& part, uint32_t word);
