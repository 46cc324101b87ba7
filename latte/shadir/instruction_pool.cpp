// The free lists behind the operator new and delete of Instruction and Block:
// one per 16-byte size class, each thread its own, so that no lock is taken. A
// released block goes back to its list, which holds at most as much as the
// largest program needed at once, and to the heap only when its thread ends.
#include "latte/shadir/blocks.h"
#include "latte/shadir/instructions.h"

#include <array>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define LATTE_POISON_FREE_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LATTE_POISON_FREE_BLOCKS 1
#endif
#endif

#ifdef LATTE_POISON_FREE_BLOCKS
#include <sanitizer/asan_interface.h>
#endif

namespace latte::shadir
{
namespace
{

constexpr size_t classBytes = 16;
constexpr size_t pooledClasses = 16; // blocks up to 256 bytes; larger ones go to the heap

struct FreeBlock
{
    FreeBlock* next;
};

struct FreeLists
{
    std::array<FreeBlock*, pooledClasses> heads{};

    FreeLists() = default;
    FreeLists(const FreeLists&) = delete;
    FreeLists& operator=(const FreeLists&) = delete;
    ~FreeLists();
};

thread_local FreeLists freeLists;
// Set once the thread's lists are gone: an instruction released after that,
// by a destructor that runs later at exit, goes straight to the heap.
thread_local bool listsReleased = false;

size_t sizeClass(size_t size)
{
    return (size + classBytes - 1) / classBytes - 1;
}

// A block on a free list is poisoned under the address sanitizer, so that a
// read of a released instruction is still reported.
void poison([[maybe_unused]] FreeBlock* block, [[maybe_unused]] size_t size)
{
#ifdef LATTE_POISON_FREE_BLOCKS
    ASAN_POISON_MEMORY_REGION(block, size);
#endif
}

void unpoison([[maybe_unused]] FreeBlock* block, [[maybe_unused]] size_t size)
{
#ifdef LATTE_POISON_FREE_BLOCKS
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
}

FreeLists::~FreeLists()
{
    for (size_t index = 0; index < pooledClasses; ++index)
    {
        while (FreeBlock* block = heads[index])
        {
            unpoison(block, (index + 1) * classBytes);
            heads[index] = block->next;
            ::operator delete(block);
        }
    }
    listsReleased = true;
}

} // namespace

void* poolAllocate(size_t size)
{
    const size_t index = sizeClass(size);
    if (index >= pooledClasses)
    {
        return ::operator new(size);
    }
    const size_t blockSize = (index + 1) * classBytes;
    if (listsReleased || freeLists.heads[index] == nullptr)
    {
        return ::operator new(blockSize);
    }
    FreeBlock* block = freeLists.heads[index];
    unpoison(block, blockSize);
    freeLists.heads[index] = block->next;
    return block;
}

void poolRelease(void* memory, size_t size)
{
    if (memory == nullptr)
    {
        return;
    }
    const size_t index = sizeClass(size);
    if (index >= pooledClasses || listsReleased)
    {
        ::operator delete(memory);
        return;
    }
    auto* block = static_cast<FreeBlock*>(memory);
    block->next = freeLists.heads[index];
    freeLists.heads[index] = block;
    poison(block, (index + 1) * classBytes);
}

void* Instruction::operator new(size_t size)
{
    return poolAllocate(size);
}

void Instruction::operator delete(void* memory, size_t size)
{
    poolRelease(memory, size);
}

void* Block::operator new(size_t size)
{
    return poolAllocate(size);
}

void Block::operator delete(void* memory, size_t size)
{
    poolRelease(memory, size);
}

} // namespace latte::shadir
