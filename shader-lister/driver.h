// The shader-lister program: command line, reading the file, exit code.
#pragma once

#include <cstdint>
#include <cstdio>

namespace shader_lister
{

// Real shaders list a few thousand instructions; a block whose clauses cover
// more slots than this is refused rather than listed until memory runs out.
inline constexpr uint64_t maxClauseSlots = uint64_t(1) << 20;

// Writes the sections of every shader block of a gsh file held in memory, in
// file order. False, after a one-line message, on a wrong magic, a truncated
// file or a shader block too large to list; the blocks before it are listed.
bool listShaderFile(const uint8_t* data, uint64_t size, std::FILE* out);

// Lists the gsh file named by argv[1] on `out`. Returns 0 when the whole file
// was walked, -1 on a missing argument, an unreadable file or a bad container.
int runShaderLister(int argc, const char* const* argv, std::FILE* out);

} // namespace shader_lister
