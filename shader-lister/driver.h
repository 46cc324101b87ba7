// The shader-lister program: command line, reading the file, exit code.
#pragma once

#include <cstdio>

namespace shader_lister
{

// Lists the gsh file named by argv[1] on `out`. Returns 0 when the whole file
// was walked, -1 on a missing argument, an unreadable file or a bad container.
int runShaderLister(int argc, const char* const* argv, std::FILE* out);

} // namespace shader_lister
