/*
 * Asks isatty about the file descriptor that lies behind the stream.
 */
#include "shader-lister/terminal.h"

#include <unistd.h>

namespace shader_lister
{

bool isTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

} // namespace shader_lister
