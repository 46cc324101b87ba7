// Building the IR of one shader program from its microcode.
#pragma once

#include "latte/shadir/shader.h"

#include <cstddef>
#include <cstdint>

namespace latte::shadir
{

// Fills `shader.code` from the program's raw little-endian bytes, inserting the
// push, pop, break, continue and else that the ALU clause variants imply, then
// builds the block tree and the PV/PS usage sets. Never reads outside the
// bytes given. Whatever `shader` held before is dropped.
void buildShader(const uint8_t* program, size_t size, Shader& shader);

} // namespace latte::shadir
