// The shader-lister program: command line, reading the file, exit code.
#pragma once

#include "shader-lister/shader_sections.h"

#include <cstdint>
#include <cstdio>

namespace shader_lister
{

// Real shaders list a few thousand instructions; a block whose clauses cover
// more slots than this is refused rather than listed until memory runs out.
inline constexpr uint64_t maxClauseSlots = uint64_t(1) << 20;

// Every block may stay under the cap above and a file of them still list for
// hours; the whole file gets a budget of its own.
inline constexpr uint64_t maxFileClauseSlots = uint64_t(1) << 24;

// What the bytes hold: a gsh container, or the words of one program.
enum class InputKind
{
    Gsh,
    RawVertex,
    RawPixel,
};

struct ListOptions
{
    InputKind input = InputKind::Gsh;
    Sections sections{};
    // 0 lists every shader block; N lists only the Nth, counted from 1 in
    // file order as their banners come.
    uint32_t shader = 0;
    // The tool's own limits; tests lower them to reach them quickly.
    uint64_t blockClauseSlots = maxClauseSlots;
    uint64_t fileClauseSlots = maxFileClauseSlots;
};

// Runs the whole listing of a file held in memory, with the tool's limits:
// the listing and its one-line messages go to `out`; a failed write to `out`
// ends the run with one line on standard error. Returns the exit status, 0
// when everything was listed and written, else -1.
int listBytes(const uint8_t* data, uint64_t size, const ListOptions& options, std::FILE* out);

// The program: lists the file its command line names on `out`. Returns 0 when
// the whole file was listed (or the help printed), -1 on a bad command line, an
// unreadable file, a bad container or a failed write.
int runShaderLister(int argc, const char* const* argv, std::FILE* out);

} // namespace shader_lister
