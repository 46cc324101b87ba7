// shader-lister FILE: lists every vertex and pixel shader of a gsh file.
#include "shader-lister/binary_input.h"
#include "shader-lister/driver.h"

#include <cstdio>
#include <new>

int main(int argc, char** argv)
{
    shader_lister::useBinaryStandardInput();
    // The listing's memory is bounded, but the file and one block's IR still
    // have to fit; running out of memory is reported, not a crash.
    try
    {
        return shader_lister::runShaderLister(argc, argv, stdout);
    }
    catch (const std::bad_alloc&)
    {
        std::fflush(stdout);
        std::fputs("Out of memory\n", stdout);
        std::fflush(stdout);
        return -1;
    }
}
