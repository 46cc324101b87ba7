// The structured shape of a shader program: straight-line code, loops and
// conditionals. Blocks point into the shader's instruction list and own only
// their child blocks. Consumers switch on `kind`.
#pragma once

#include "latte/shadir/instructions.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace latte::shadir
{

enum class BlockKind : uint32_t
{
    Code = 0,
    Loop = 1,
    Conditional = 2,
};

struct Block;
using BlockList = std::vector<std::unique_ptr<Block>>;

struct Block
{
    BlockKind kind;

    explicit Block(BlockKind blockKind) : kind(blockKind) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    virtual ~Block() = default;
};

struct CodeBlock : Block
{
    std::vector<Instruction*> code; // not owned; never empty once built

    CodeBlock() : Block(BlockKind::Code) {}
};

struct LoopBlock : Block
{
    BlockList inner;

    LoopBlock() : Block(BlockKind::Loop) {}
};

struct ConditionalBlock : Block
{
    AluInstruction* condition = nullptr; // the predicate-setting instruction, not owned
    BlockList inner;                     // taken branch
    BlockList elseInner;                 // empty when there is no else branch

    ConditionalBlock() : Block(BlockKind::Conditional) {}
};

} // namespace latte::shadir
