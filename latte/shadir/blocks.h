// The structured shape of a shader program: straight-line code, loops and
// conditionals. Blocks point into the shader's instruction list and own only
// their child blocks. Consumers switch on `kind`.
#pragma once

#include "latte/shadir/instructions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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

    // As for instructions: the next program takes as many blocks again.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);
};

struct CodeBlock : Block
{
    // Not owned: a run of the shader's `placed` list; never empty once built.
    std::span<Instruction* const> code;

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
