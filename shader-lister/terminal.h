// Whether a stream is someone's terminal: such a reader sees each line of the
// listing as it is made, any other gets it a chunk at a time.
#pragma once

#include <cstdio>

namespace shader_lister
{

bool isTerminal(std::FILE* stream);

} // namespace shader_lister
