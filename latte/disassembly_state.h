// State of one disassembly run and the small text writers that the CF, ALU
// and fetch printers share. Internal to the disassembler.
#pragma once

#include "latte/decoded.h"
#include "latte/nesting.h"
#include "latte/walk.h"
#include "text/text_sink.h"

#include <string>
#include <string_view>

namespace latte
{

struct DisassemblyState
{
    text::TextSink& output;
    const DecodedProgram& program;
    std::string indent;
    uint32_t loopDepth = 0; // open LOOP_STARTs, counted past maxIndentLevels too
    // The program's words when each line shows where it came from; null for
    // the plain listing.
    const Program* words = nullptr;

    void write(std::string_view text) { output.append(text); }
    void write(char c) { output.push_back(c); }
    void writeNumber(uint64_t value) { output.appendNumber(value); }

    // At least two digits, zero-padded on the left.
    void writeLineNumber(uint32_t value)
    {
        if (value < 10)
        {
            write('0');
        }
        writeNumber(value);
    }

    // R0 to R112; the top 15 registers are the clause temporaries T14 to T0.
    void writeGpr(uint32_t gpr)
    {
        if (gpr <= 112)
        {
            write('R');
            writeNumber(gpr);
        }
        else
        {
            write('T');
            writeNumber(127 - gpr);
        }
    }

    // Before a line that slot `slot` gives, when words are shown: the slot's
    // byte offset and its two words, each as the little-endian value it holds
    // ("--------" for a word outside the program), then two spaces.
    void writeSlotWords(uint64_t slot)
    {
        if (words != nullptr)
        {
            writeSlotPrefix(slot);
            write("  ");
        }
    }

    // A slot that shows no text of its own, a group's literals or the second
    // half of a fetch: its offset and words on a line by themselves.
    void writeSlotLine(uint64_t slot)
    {
        if (words != nullptr)
        {
            writeSlotPrefix(slot);
            write('\n');
        }
    }

    // Written digit by digit into one buffer: a listing with words has a
    // prefix on nearly every line.
    void writeSlotPrefix(uint64_t slot)
    {
        constexpr std::string_view hex = "0123456789abcdef";
        char text[40];
        size_t size = 0;
        const uint64_t offset = slot * 8;
        int digits = 4;
        while (digits < 16 && (offset >> (4 * digits)) != 0)
        {
            ++digits;
        }
        for (int digit = digits - 1; digit >= 0; --digit)
        {
            text[size++] = hex[(offset >> (4 * digit)) & 15];
        }
        text[size++] = ':';
        for (uint64_t index = slot * 2; index < slot * 2 + 2; ++index)
        {
            text[size++] = ' ';
            const bool inside = index < words->wordCount;
            const uint32_t word = inside ? words->word(index) : 0;
            for (int digit = 7; digit >= 0; --digit)
            {
                text[size++] = inside ? hex[(word >> (4 * digit)) & 15] : '-';
            }
        }
        write(std::string_view(text, size));
    }

    // A component selector as its letter.
    void writeSelector(uint32_t sel) { write(componentSelectLetters[sel & 7]); }

    void growIndent() { indent += "  "; }
    void shrinkIndent()
    {
        if (indent.size() >= 2)
        {
            indent.resize(indent.size() - 2);
        }
    }

    // A loop body is indented one step more, up to maxIndentLevels steps, so
    // that a program of loop starts alone cannot make its text grow as the
    // square of its length; the levels past it take no indentation and give
    // none back.
    void enterLoop()
    {
        ++loopDepth;
        if (loopDepth <= maxIndentLevels)
        {
            growIndent();
        }
    }
    void leaveLoop()
    {
        if (loopDepth == 0)
        {
            shrinkIndent();
            return;
        }
        if (loopDepth-- <= maxIndentLevels)
        {
            shrinkIndent();
        }
    }
};

// The rest of an ALU clause's CF line, then its groups.
void disassembleAluClause(DisassemblyState& state, const DecodedCf& cf);

// The rest of a TEX clause's CF line, then its fetch instructions.
void disassembleFetchClause(DisassemblyState& state, const DecodedCf& cf);

// The rest of a VTX or VTX_TC clause's CF line, then its vertex fetches.
void disassembleVertexFetchClause(DisassemblyState& state, const DecodedCf& cf);

} // namespace latte
