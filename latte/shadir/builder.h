// Building the IR of one shader program from its microcode.
#pragma once

#include "latte/decoded.h"
#include "latte/shadir/shader.h"

#include <cstddef>
#include <cstdint>

namespace latte::shadir
{

// Fills `shader.code` from the decoded program, inserting the push, pop,
// break, continue and else that the ALU clause variants imply, then builds the
// block tree and the PV/PS usage sets. Whatever `shader` held before is dropped.
void buildShader(const DecodedProgram& program, Shader& shader);

// The same of a program given as its raw little-endian bytes, decoded first.
void buildShader(const uint8_t* program, size_t size, Shader& shader);

} // namespace latte::shadir
