// libFuzzer's custom mutator for the shader target: the input stays a gsh
// container whose file and block headers are valid, and the mutations go to
// the program words of its shader blocks: whole instructions encoded through
// the opcode tables, single fields, slots copied, inserted and removed, loops
// and conditionals wrapped around CF instructions, and now and then the plain
// byte mutations. So the fuzzer's time goes to the IR, the structuring and the
// HLSL instead of the magic checks.
#include "latte/encode.h"
#include "latte/microcode.h"
#include "latte/opcodes.h"
#include "shader-lister/gsh_format.h"
#include "shader-lister/gsh_writer.h"
#include "shader-lister/shader_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace
{

using namespace shader_lister;
namespace encode = latte::encode;
using Random = std::minstd_rand;

constexpr size_t slotSize = 8;

struct Block
{
    BlockHeader header;
    std::vector<uint8_t> data;
};

// The file header is not kept: past its magic the reader does not read it.
struct Container
{
    std::vector<Block> blocks;
};

// False unless the bytes are a whole container, as the lister's reader reads it.
bool parse(const uint8_t* data, size_t size, Container& out)
{
    ShaderFileReader reader{data, size};
    std::string error;
    return readBlocks(
        reader,
        [&out](const GshBlock& block)
        {
            out.blocks.push_back(Block{block.header, {block.data, block.data + block.header.dataSize}});
            return true;
        },
        error);
}

uint32_t below(Random& random, uint32_t bound)
{
    return bound == 0 ? 0 : uint32_t(random() % bound);
}

bool chance(Random& random, uint32_t inverse)
{
    return below(random, inverse) == 0;
}

template <typename Table>
uint32_t anyKey(Random& random, const Table& table)
{
    auto it = table.begin();
    std::advance(it, below(random, uint32_t(table.size())));
    return it->first;
}

// Mostly registers and the constants that translate, now and then anything.
uint32_t anySelector(Random& random)
{
    switch (below(random, 4))
    {
    case 0:
        return below(random, 8);
    case 1:
        return encode::sel(latte::Selector::Float0) + below(random, 8);
    case 2:
        return encode::sel(latte::Selector::KcacheBank0) + below(random, 64);
    default:
        return below(random, 256);
    }
}

encode::Src anySource(Random& random)
{
    return {anySelector(random), below(random, 4), chance(random, 4), chance(random, 4), chance(random, 8)};
}

// The words of one instruction of any kind, with operands in small ranges so
// that addresses and counts often point inside a program of `slots` slots.
std::vector<uint32_t> anyInstruction(Random& random, uint32_t slots)
{
    const auto words = [](const latte::Slot& slot) { return std::vector<uint32_t>{slot.word0, slot.word1}; };
    const uint32_t near = slots + 4;
    switch (below(random, 6))
    {
    case 0:
        return words(encode::encode(encode::Cf{.inst = latte::CfInst(anyKey(random, latte::cfNames)),
                                               .addr = below(random, near),
                                               .popCount = below(random, 4),
                                               .cfConst = below(random, 32),
                                               .cond = below(random, 4),
                                               .count = below(random, 8),
                                               .endOfProgram = chance(random, 4),
                                               .wholeQuadMode = chance(random, 8),
                                               .barrier = chance(random, 2)}));
    case 1:
        return words(encode::encode(encode::AluCf{.inst = latte::AluCfInst(anyKey(random, latte::aluCfNames)),
                                                  .addr = below(random, near),
                                                  .count = below(random, 16),
                                                  .wholeQuadMode = chance(random, 8),
                                                  .barrier = chance(random, 2)}));
    case 2:
        return words(encode::encode(
            encode::Export{.inst = latte::ExportInst(anyKey(random, latte::exportNames)),
                           .type = latte::ExportType(below(random, 4)),
                           .arrayBase = below(random, 64),
                           .rwGpr = below(random, 8),
                           .indexGpr = below(random, 4),
                           .elemSize = below(random, 4),
                           .sel = {below(random, 8), below(random, 8), below(random, 8), below(random, 8)},
                           .burstCount = below(random, 4),
                           .endOfProgram = chance(random, 3),
                           .wholeQuadMode = false,
                           .barrier = chance(random, 2)}));
    case 3:
    case 4:
    {
        const bool op3 = chance(random, 3);
        return words(
            encode::encode(encode::Alu{.op = op3 ? encode::AluOp(latte::Op3Inst(anyKey(random, latte::op3Opcodes)))
                                                 : encode::AluOp(latte::Op2Inst(anyKey(random, latte::op2Opcodes))),
                                       .dstGpr = below(random, 8),
                                       .dstChan = below(random, 4),
                                       .src0 = anySource(random),
                                       .src1 = anySource(random),
                                       .src2 = anySource(random),
                                       .last = chance(random, 2),
                                       .writeMask = !chance(random, 4),
                                       .dstRel = chance(random, 16),
                                       .indexMode = below(random, 8),
                                       .predSel = below(random, 4),
                                       .omod = below(random, 4),
                                       .bankSwizzle = below(random, 6),
                                       .clamp = chance(random, 4),
                                       .updateExecuteMask = chance(random, 8),
                                       .updatePred = chance(random, 8)}));
    }
    default:
    {
        const auto fetch = encode::encode(
            encode::Fetch{.inst = latte::TexInst(anyKey(random, latte::texNames)),
                          .dstGpr = below(random, 8),
                          .dstSel = {below(random, 8), below(random, 8), below(random, 8), below(random, 8)},
                          .srcGpr = below(random, 8),
                          .srcSel = {below(random, 8), below(random, 8), below(random, 8), below(random, 8)},
                          .resourceId = below(random, 16),
                          .samplerId = below(random, 16),
                          .offset = {below(random, 32), below(random, 32), below(random, 32)},
                          .lodBias = below(random, 128),
                          .coordType = {below(random, 2), below(random, 2), below(random, 2), below(random, 2)},
                          .dstRel = chance(random, 16),
                          .srcRel = chance(random, 16),
                          .bcFracMode = chance(random, 8),
                          .fetchWholeQuad = chance(random, 8)});
        return {fetch.begin(), fetch.end()};
    }
    }
}

void putWords(std::vector<uint8_t>& program, size_t offset, const std::vector<uint32_t>& words)
{
    const std::vector<uint8_t> bytes = encode::littleEndianBytes(words);
    if (program.size() < offset + bytes.size())
    {
        program.resize(offset + bytes.size());
    }
    std::copy(bytes.begin(), bytes.end(), program.begin() + long(offset));
}

uint32_t wordAt(const std::vector<uint8_t>& program, size_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, program.data() + offset, 4);
    return word;
}

void setWord(std::vector<uint8_t>& program, size_t offset, uint32_t word)
{
    std::memcpy(program.data() + offset, &word, 4);
}

// The CF instructions: the slots from 0 to the first one that ends the program.
uint32_t cfSlotCount(const std::vector<uint8_t>& program)
{
    const uint32_t slots = uint32_t(program.size() / slotSize);
    for (uint32_t slot = 0; slot < slots; ++slot)
    {
        const uint32_t word1 = wordAt(program, slot * slotSize + 4);
        if (latte::cfKind(word1) != latte::CfKind::AluClause && latte::cf1::endOfProgram(word1) != 0)
        {
            return slot + 1;
        }
    }
    return slots;
}

// Slots inserted into the program: `count` of them before slot `at`.
struct Insertion
{
    uint32_t at = 0;
    uint32_t count = 0;
};

// Moves the CF addresses for slots about to be inserted, so that clauses and
// jump targets stay where they were. The insertions are in slot order.
void remapAddresses(std::vector<uint8_t>& program, uint32_t cfSlots, const std::vector<Insertion>& insertions)
{
    for (uint32_t slot = 0; slot < cfSlots; ++slot)
    {
        const size_t offset = slot * slotSize;
        const uint32_t word0 = wordAt(program, offset);
        const latte::CfKind kind = latte::cfKind(wordAt(program, offset + 4));
        if (kind == latte::CfKind::Export)
        {
            continue;
        }
        const latte::Field field = kind == latte::CfKind::AluClause ? latte::aluCf0::addr : latte::cf0::addr;
        const uint32_t addr = field(word0);
        uint32_t moved = addr;
        for (const Insertion& insertion : insertions)
        {
            moved += addr >= insertion.at ? insertion.count : 0;
        }
        setWord(program, offset, (word0 & ~field.place(~0u)) | field.place(moved));
    }
}

void insertSlots(std::vector<uint8_t>& program, uint32_t at, const std::vector<uint32_t>& words)
{
    const std::vector<uint8_t> bytes = encode::littleEndianBytes(words);
    program.insert(program.begin() + long(at * slotSize), bytes.begin(), bytes.end());
}

// Wraps the CF instructions from slot `first` to before slot `last` in
// nested loops, every address fixed up: the one way to nest deeply that
// byte mutations would practically never find.
void wrapInLoops(std::vector<uint8_t>& program, size_t maxSize, Random& random)
{
    program.resize(program.size() / slotSize * slotSize);
    const uint32_t cfSlots = cfSlotCount(program);
    const uint32_t room = uint32_t((maxSize > program.size() ? maxSize - program.size() : 0) / (2 * slotSize));
    // Deep nests make long listings, so they are rare.
    const uint32_t depth = std::min(chance(random, 16) ? 1 + below(random, 300) : 1 + below(random, 3), room);
    if (depth == 0)
    {
        return;
    }
    // The instruction that ends the program stays last.
    const uint32_t body = cfSlots > 0 ? cfSlots - 1 : 0;
    const uint32_t first = below(random, body + 1);
    const uint32_t last = first + below(random, body - first + 1);
    remapAddresses(program, cfSlots, {{first, depth}, {last, depth}});
    // The start of loop k (0 the outermost) lands in slot first + k and names
    // the slot after its end; the k-th end lands in slot last + depth + k,
    // closes loop depth - 1 - k and names the slot after that loop's start.
    std::vector<uint32_t> starts;
    std::vector<uint32_t> ends;
    for (uint32_t k = 0; k < depth; ++k)
    {
        const latte::Slot start =
            encode::encode(encode::Cf{.inst = latte::CfInst::LoopStartDx10, .addr = last + 2 * depth - k});
        const latte::Slot end = encode::encode(encode::Cf{.inst = latte::CfInst::LoopEnd, .addr = first + depth - k});
        starts.insert(starts.end(), {start.word0, start.word1});
        ends.insert(ends.end(), {end.word0, end.word1});
    }
    insertSlots(program, last, ends);
    insertSlots(program, first, starts);
}

// A predicate set by an ALU_PUSH_BEFORE clause of its own, then a JUMP to an
// ELSE and a POP, around two runs of the CF instructions, every address fixed
// up: the shape of a compiled if/else, which byte mutations rarely assemble.
void wrapInConditional(std::vector<uint8_t>& program, size_t maxSize, Random& random)
{
    program.resize(program.size() / slotSize * slotSize);
    constexpr uint32_t added = 5; // 4 CF slots and the predicate's ALU slot
    if (program.size() + added * slotSize > maxSize)
    {
        return;
    }
    const uint32_t cfSlots = cfSlotCount(program);
    const uint32_t body = cfSlots > 0 ? cfSlots - 1 : 0;
    const uint32_t first = below(random, body + 1);
    const uint32_t middle = first + below(random, body - first + 1);
    const uint32_t last = middle + below(random, body - middle + 1);
    remapAddresses(program, cfSlots, {{first, 2}, {middle, 1}, {last, 1}});
    // Slots once inserted: the clause and the JUMP at first and first + 1,
    // the then-part, the ELSE at middle + 2, the else-part, the POP at last + 3.
    const uint32_t clause = uint32_t(program.size() / slotSize) + added - 1;
    std::vector<latte::Op2Inst> predSets;
    for (const auto& [id, info] : latte::op2Opcodes)
    {
        if (latte::hasFlag(info.flags, latte::AluOpcodeFlags::PredSet))
        {
            predSets.push_back(latte::Op2Inst(id));
        }
    }
    const bool withElse = !chance(random, 4);
    const latte::Slot push = encode::encode(encode::AluCf{.inst = latte::AluCfInst::PushBefore, .addr = clause});
    const latte::Slot jump = encode::encode(
        encode::Cf{.inst = latte::CfInst::Jump, .addr = withElse ? middle + 2 : last + 3, .popCount = 1});
    const latte::Slot otherwise = encode::encode(
        withElse ? encode::Cf{.inst = latte::CfInst::Else, .addr = last + 3, .popCount = 1} : encode::Cf{});
    const latte::Slot pop = encode::encode(encode::Cf{.inst = latte::CfInst::Pop, .popCount = 1});
    const latte::Slot predicate = encode::encode(encode::Alu{.op = predSets[below(random, uint32_t(predSets.size()))],
                                                             .src0 = anySource(random),
                                                             .src1 = anySource(random),
                                                             .last = true,
                                                             .updateExecuteMask = true,
                                                             .updatePred = true});
    insertSlots(program, last, {pop.word0, pop.word1});
    insertSlots(program, middle, {otherwise.word0, otherwise.word1});
    insertSlots(program, first, {push.word0, push.word1, jump.word0, jump.word1});
    putWords(program, size_t(clause) * slotSize, {predicate.word0, predicate.word1});
}

void mutateProgram(std::vector<uint8_t>& program, size_t maxSize, Random& random)
{
    program.resize(program.size() / 4 * 4);
    const uint32_t slots = uint32_t(program.size() / slotSize);
    const size_t anySlot = size_t(below(random, slots + 1)) * slotSize;
    // Three in ten are libFuzzer's own byte mutations: on their own they find
    // the ALU opcodes fastest, the steps here find the control flow.
    switch (below(random, 10))
    {
    case 8: // control flow nested around some of it
        if (chance(random, 2))
        {
            wrapInLoops(program, maxSize, random);
        }
        else
        {
            wrapInConditional(program, maxSize, random);
        }
        break;
    case 0: // an instruction replaced
    case 1:
        putWords(program, anySlot, anyInstruction(random, slots));
        break;
    case 2: // an instruction inserted, moving the rest along
    {
        const std::vector<uint8_t> bytes = encode::littleEndianBytes(anyInstruction(random, slots));
        program.insert(program.begin() + long(std::min(anySlot, program.size())), bytes.begin(), bytes.end());
        break;
    }
    case 3: // a slot removed
        if (anySlot + slotSize <= program.size())
        {
            program.erase(program.begin() + long(anySlot), program.begin() + long(anySlot + slotSize));
        }
        break;
    case 4: // a slot copied over another
        if (slots > 0)
        {
            const size_t from = size_t(below(random, slots)) * slotSize;
            const size_t to = size_t(below(random, slots)) * slotSize;
            std::memmove(program.data() + to, program.data() + from, slotSize);
        }
        break;
    case 5: // one field of one word set to any value
        if (!program.empty())
        {
            const size_t word = size_t(below(random, uint32_t(program.size() / 4))) * 4;
            const uint32_t first = below(random, 32);
            const uint32_t width = 1 + below(random, std::min<uint32_t>(8, 32 - first));
            uint32_t value = 0;
            std::memcpy(&value, program.data() + word, 4);
            const uint32_t mask = (width == 32 ? ~0u : (1u << width) - 1) << first;
            value = (value & ~mask) | (uint32_t(random()) << first & mask);
            std::memcpy(program.data() + word, &value, 4);
        }
        break;
    default: // libFuzzer's own byte mutations
    {
        const size_t current = program.size();
        const size_t limit = std::max(current, maxSize);
        program.resize(limit);
        program.resize(LLVMFuzzerMutate(program.data(), current, limit));
        break;
    }
    }
    if (program.size() > maxSize)
    {
        program.resize(maxSize / slotSize * slotSize);
    }
}

void mutateContainer(Container& container, Random& random)
{
    if (container.blocks.empty() || chance(random, 32))
    {
        Block block;
        block.header.type =
            chance(random, 2) ? uint32_t(BlockType::PixelShaderProgram) : uint32_t(BlockType::VertexShaderProgram);
        container.blocks.push_back(block);
        return;
    }
    const size_t index = below(random, uint32_t(container.blocks.size()));
    switch (below(random, 3))
    {
    case 0: // another type: a shader of the other kind, or not a shader at all
        container.blocks[index].header.type =
            chance(random, 4) ? below(random, 12) : 12 - container.blocks[index].header.type;
        break;
    case 1:
        container.blocks.insert(container.blocks.begin() + long(index), container.blocks[index]);
        break;
    default:
        container.blocks.erase(container.blocks.begin() + long(index));
        break;
    }
}

size_t serialise(const Container& container, uint8_t* data, size_t maxSize)
{
    GshWriter writer;
    writer.fileHeader();
    for (const Block& block : container.blocks)
    {
        writer.block(block.header, block.data);
    }
    const size_t size = std::min(writer.bytes.size(), maxSize);
    std::memcpy(data, writer.bytes.data(), size);
    return size;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    Random random(seed);
    // Now and then the container itself gets the plain mutations, so that its
    // walk and its error paths stay covered.
    if (chance(random, 32))
    {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    Container container;
    if (!parse(data, size, container))
    {
        // Bytes that are no container become the program of one.
        container = Container{};
        Block block;
        block.header.type = uint32_t(BlockType::PixelShaderProgram);
        block.data.assign(data, data + size);
        container.blocks.push_back(std::move(block));
    }
    if (chance(random, 16))
    {
        mutateContainer(container, random);
    }
    std::vector<Block*> shaders;
    for (Block& block : container.blocks)
    {
        if (isShaderBlock(block.header.type))
        {
            shaders.push_back(&block);
        }
    }
    size_t overhead = fileHeaderSize + blockHeaderSize * container.blocks.size();
    for (const Block& block : container.blocks)
    {
        overhead += block.data.size();
    }
    if (!shaders.empty() && overhead < maxSize)
    {
        Block& shader = *shaders[below(random, uint32_t(shaders.size()))];
        const size_t room = maxSize - overhead + shader.data.size();
        // Several small steps at once now and then, as libFuzzer does.
        const uint32_t steps = 1 + (chance(random, 4) ? below(random, 4) : 0);
        for (uint32_t step = 0; step < steps; ++step)
        {
            mutateProgram(shader.data, room, random);
        }
    }
    return serialise(container, data, maxSize);
}
