#include "shader-lister/binary_input.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace shader_lister
{

// Text mode would turn CR LF into LF and end the stream at the first ^Z.
void useBinaryStandardInput()
{
    _setmode(_fileno(stdin), _O_BINARY);
}

} // namespace shader_lister
