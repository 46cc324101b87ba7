// One shader program in IR form: its instructions in program order, the block
// tree over them, and which groups have their PV or PS read by the next group.
#pragma once

#include "latte/shadir/blocks.h"
#include "latte/shadir/instructions.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace latte::shadir
{

// A set of group numbers in ascending order. The scan finds them nearly in
// that order, so an insert is nearly always an append, and a cleared set
// keeps its memory for the next program.
class GroupSet
{
public:
    void insert(int32_t group)
    {
        if (groups_.empty() || groups_.back() < group)
        {
            groups_.push_back(group);
            return;
        }
        const auto it = std::lower_bound(groups_.begin(), groups_.end(), group);
        if (*it != group)
        {
            groups_.insert(it, group);
        }
    }
    bool contains(int32_t group) const { return std::binary_search(groups_.begin(), groups_.end(), group); }
    size_t count(int32_t group) const { return contains(group) ? 1 : 0; }
    bool empty() const { return groups_.empty(); }
    size_t size() const { return groups_.size(); }
    void clear() { groups_.clear(); }
    auto begin() const { return groups_.begin(); }
    auto end() const { return groups_.end(); }
    auto rbegin() const { return groups_.rbegin(); }
    auto rend() const { return groups_.rend(); }

private:
    std::vector<int32_t> groups_;
};

struct Shader
{
    // Declared in this order so that destruction releases the sets, then the
    // block tree, then the instructions the blocks point at.
    std::vector<std::unique_ptr<Instruction>> code; // every instruction but reduction members
    // Every instruction the tree places, in order; the code blocks are runs of it.
    std::vector<Instruction*> placed;
    BlockList blocks;
    GroupSet pvUsedGroups; // g: some instruction of group g + 1 reads PV
    GroupSet psUsedGroups; // g: some instruction of group g + 1 reads PS
};

} // namespace latte::shadir
