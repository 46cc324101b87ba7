// One shader program in IR form: its instructions in program order, the block
// tree over them, and which groups have their PV or PS read by the next group.
#pragma once

#include "latte/shadir/blocks.h"
#include "latte/shadir/instructions.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace latte::shadir
{

struct Shader
{
    // Declared in this order so that destruction releases the sets, then the
    // block tree, then the instructions the blocks point at.
    std::vector<std::unique_ptr<Instruction>> code; // every instruction but reduction members
    BlockList blocks;
    std::set<int32_t> pvUsedGroups; // g: some instruction of group g + 1 reads PV
    std::set<int32_t> psUsedGroups; // g: some instruction of group g + 1 reads PS
};

} // namespace latte::shadir
