// shader-lister FILE: lists every vertex and pixel shader of a gsh file.
#include "shader-lister/driver.h"

#include <cstdio>

int main(int argc, char** argv)
{
    return shader_lister::runShaderLister(argc, argv, stdout);
}
