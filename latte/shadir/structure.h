// Structuring the flat instruction list of a shader into loops and
// conditionals, and recording which groups' PV and PS results are read.
#pragma once

#include "latte/shadir/shader.h"

namespace latte::shadir
{

// Fills `shader.blocks` from `shader.code`: loop starts pair with loop ends,
// and breaks, continues and jumps with the predicate-setting instruction that
// decides them. Flow that does not pair up, or that would nest more than
// maxNesting deep, stays in code blocks as plain instructions; a conditional whose end
// names no instruction runs to the end of the program.
void buildBlocks(Shader& shader);

// Fills `shader.pvUsedGroups` and `shader.psUsedGroups` from `shader.blocks`.
void scanGroupUse(Shader& shader);

} // namespace latte::shadir
