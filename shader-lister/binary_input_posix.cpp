#include "shader-lister/binary_input.h"

namespace shader_lister
{

// POSIX streams have no text mode.
void useBinaryStandardInput() {}

} // namespace shader_lister
