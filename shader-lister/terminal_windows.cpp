#include "shader-lister/terminal.h"

#include <io.h>
#include <windows.h>

namespace shader_lister
{

// The C runtime's isatty is true for every character device, NUL among them,
// so a listing sent to NUL would be written a line at a time; only a console
// answers GetConsoleMode.
bool isTerminal(std::FILE* stream)
{
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    DWORD mode = 0;
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

} // namespace shader_lister
