// Block structuring: markers on the instructions where flow starts, splits or
// ends, sorted into program order, then one pass that builds the tree.
#include "latte/shadir/structure.h"

#include "latte/microcode.h"
#include "latte/nesting.h"
#include "latte/opcodes.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace latte::shadir
{
namespace
{

enum class FlowMarkerType
{
    LoopStart,
    LoopEnd,
    CondStart,
    CondElse,
    CondEnd,
    Jump,
};

// Marks an end that names no instruction; such markers sort last and never act.
inline constexpr size_t noPosition = std::numeric_limits<size_t>::max();

// Markers name each other by their index in the marker list.
inline constexpr uint32_t noMarker = std::numeric_limits<uint32_t>::max();

struct FlowMarker
{
    FlowMarkerType type;
    Instruction* insn = nullptr;
    size_t position = noPosition; // index of `insn` in Shader.code
    BlockList* savedContainer = nullptr;
    uint32_t partner = noMarker; // a Jump names its CondStart too
    Block* block = nullptr;
    int depth = 0;      // start markers: nesting depth of the block's children
    bool inert = false; // the structure is too deep and stays plain instructions
};

const CfInstruction* asCf(const Instruction& insn, CfInst id)
{
    if (insn.type != InstructionType::Cf)
    {
        return nullptr;
    }
    const auto& cf = static_cast<const CfInstruction&>(insn);
    return cf.id == static_cast<int32_t>(id) ? &cf : nullptr;
}

bool isLoopStart(const Instruction& insn)
{
    if (insn.type != InstructionType::Cf)
    {
        return false;
    }
    const CfInstInfo* info = findCfInst(static_cast<uint32_t>(static_cast<const CfInstruction&>(insn).id));
    return info != nullptr && info->operands == CfOperands::LoopStart;
}

// The break of an ALU_BREAK clause. A plain LOOP_BREAK makes no markers: the
// JUMP before it has already taken its predicate, so it stays a plain
// instruction inside that JUMP's conditional.
bool isInsertedBreak(const Instruction& insn)
{
    const CfInstruction* cf = asCf(insn, CfInst::LoopBreak);
    return cf != nullptr && cf->inserted;
}

bool isPredicateSetter(const Instruction& insn)
{
    if (insn.type != InstructionType::Alu)
    {
        return false;
    }
    const auto& alu = static_cast<const AluInstruction&>(insn);
    return alu.encoding == AluEncoding::Op2 &&
           hasFlag(findOp2Opcode(static_cast<uint32_t>(alu.id)).flags, AluOpcodeFlags::PredSet);
}

// Finds the instructions of a CF slot in Shader.code. The builder appends
// them in CF slot order, so a binary search finds a jump target without a
// scan of the rest of the program and without an index to build; a list
// assembled out of that order is searched one by one.
class SlotIndex
{
public:
    explicit SlotIndex(const Shader& shader)
        : code_(shader.code), ordered_(std::is_sorted(code_.begin(), code_.end(),
                                                      [](const auto& a, const auto& b) { return a->cfPC < b->cfPC; }))
    {
    }

    // The first instruction from `start` on whose CF slot is `addr`, or noPosition.
    size_t find(size_t start, uint32_t addr) const
    {
        if (addr > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) || start >= code_.size())
        {
            return noPosition;
        }
        const auto slot = static_cast<int32_t>(addr);
        if (ordered_)
        {
            auto it = std::lower_bound(code_.begin() + static_cast<std::ptrdiff_t>(start), code_.end(), slot,
                                       [](const auto& insn, int32_t value) { return insn->cfPC < value; });
            return it != code_.end() && (*it)->cfPC == slot ? static_cast<size_t>(it - code_.begin()) : noPosition;
        }
        for (size_t i = start; i < code_.size(); ++i)
        {
            if (code_[i]->cfPC == slot)
            {
                return i;
            }
        }
        return noPosition;
    }

private:
    const std::vector<std::unique_ptr<Instruction>>& code_;
    bool ordered_;
};

// The markers of one program and the lists that making and sorting them
// need; one per thread, kept from one program to the next so that none of
// them allocates again once the largest program has been seen.
class MarkerList
{
public:
    void reset(const Shader& shader)
    {
        shader_ = &shader;
        markers_.clear();
        order_.clear();
        loopStarts.clear();
        predicates.clear();
    }

    uint32_t make(FlowMarkerType type, size_t position)
    {
        FlowMarker marker{type};
        if (position < shader_->code.size())
        {
            marker.insn = shader_->code[position].get();
            marker.position = position;
        }
        markers_.push_back(marker);
        return static_cast<uint32_t>(markers_.size() - 1);
    }

    void pair(uint32_t a, uint32_t b)
    {
        markers_[a].partner = b;
        markers_[b].partner = a;
    }

    FlowMarker& operator[](uint32_t index) { return markers_[index]; }
    FlowMarker& partnerOf(const FlowMarker& marker) { return markers_[marker.partner]; }

    // Markers in program order of their instructions. On one instruction the
    // markers that close or split a block come first, the innermost block
    // (the one opened last) first, so that each returns to the container its
    // own block was opened in; the rest keep the order they were made in.
    const std::vector<uint32_t>& sorted()
    {
        order_.clear();
        for (uint32_t index = 0; index < markers_.size(); ++index)
        {
            order_.push_back(index);
        }
        std::stable_sort(order_.begin(), order_.end(),
                         [this](uint32_t a, uint32_t b)
                         {
                             const FlowMarker& first = markers_[a];
                             const FlowMarker& second = markers_[b];
                             if (first.position != second.position)
                             {
                                 return first.position < second.position;
                             }
                             return closedStart(first) > closedStart(second);
                         });
        return order_;
    }

    std::vector<size_t> loopStarts;
    std::vector<size_t> predicates;

private:
    // Where the block that a closing or splitting marker acts on was opened;
    // -1 for the other markers, which sort after them.
    int64_t closedStart(const FlowMarker& marker) const
    {
        const bool closes = marker.type == FlowMarkerType::LoopEnd || marker.type == FlowMarkerType::CondEnd ||
                            marker.type == FlowMarkerType::CondElse;
        return closes && marker.partner != noMarker ? static_cast<int64_t>(markers_[marker.partner].position) : -1;
    }

    const Shader* shader_ = nullptr;
    std::vector<FlowMarker> markers_;
    std::vector<uint32_t> order_;
};

void pairConditional(MarkerList& markers, std::vector<size_t>& predicates, size_t endPosition)
{
    const uint32_t start = markers.make(FlowMarkerType::CondStart, predicates.back());
    predicates.pop_back();
    markers.pair(start, markers.make(FlowMarkerType::CondEnd, endPosition));
}

void markJump(MarkerList& markers, const Shader& shader, const SlotIndex& slots, std::vector<size_t>& predicates,
              size_t jumpPosition)
{
    const auto& jump = static_cast<const CfInstruction&>(*shader.code[jumpPosition]);
    const size_t target = slots.find(jumpPosition, jump.addr);
    size_t end = target;
    const CfInstruction* elseInsn = target == noPosition ? nullptr : asCf(*shader.code[target], CfInst::Else);
    if (elseInsn != nullptr)
    {
        end = slots.find(target, elseInsn->addr);
    }
    const uint32_t start = markers.make(FlowMarkerType::CondStart, predicates.back());
    predicates.pop_back();
    if (elseInsn != nullptr)
    {
        markers[markers.make(FlowMarkerType::CondElse, target)].partner = start;
    }
    markers.pair(start, markers.make(FlowMarkerType::CondEnd, end));
    markers[markers.make(FlowMarkerType::Jump, jumpPosition)].partner = start;
}

void makeMarkers(const Shader& shader, MarkerList& markers)
{
    const SlotIndex slots(shader);
    std::vector<size_t>& loopStarts = markers.loopStarts;
    std::vector<size_t>& predicates = markers.predicates;
    for (size_t i = 0; i < shader.code.size(); ++i)
    {
        const Instruction& insn = *shader.code[i];
        if (isLoopStart(insn))
        {
            loopStarts.push_back(i);
        }
        else if (asCf(insn, CfInst::LoopEnd) != nullptr)
        {
            if (loopStarts.empty())
            {
                continue;
            }
            const uint32_t start = markers.make(FlowMarkerType::LoopStart, loopStarts.back());
            loopStarts.pop_back();
            markers.pair(start, markers.make(FlowMarkerType::LoopEnd, i));
        }
        else if (asCf(insn, CfInst::LoopContinue) != nullptr || isInsertedBreak(insn))
        {
            if (!predicates.empty())
            {
                pairConditional(markers, predicates, i + 1);
            }
        }
        else if (asCf(insn, CfInst::Jump) != nullptr)
        {
            if (!predicates.empty())
            {
                markJump(markers, shader, slots, predicates, i);
            }
        }
        else if (isPredicateSetter(insn))
        {
            predicates.push_back(i);
        }
    }
}

struct TreeBuilder
{
    MarkerList& markers;
    std::vector<Instruction*>& placed;
    BlockList* container = nullptr;
    CodeBlock* openCode = nullptr;
    size_t openCodeStart = 0; // where the open code block's run of `placed` starts
    int depth = 0;

    // Opens the block of a start marker; false when it would nest too deep.
    bool open(FlowMarker& start, std::unique_ptr<Block> block, BlockList* inner)
    {
        FlowMarker& end = markers.partnerOf(start);
        if (depth >= static_cast<int>(maxNesting))
        {
            start.inert = true;
            end.inert = true;
            return false;
        }
        end.savedContainer = container;
        start.block = block.get();
        start.depth = depth + 1;
        container->push_back(std::move(block));
        container = inner;
        depth = start.depth;
        openCode = nullptr;
        return true;
    }

    // Acts on one marker; returns whether the marker's instruction is still
    // placed. A start marker's instruction always comes before those of its
    // else, end and jump, so it has acted (or turned inert) before they do.
    bool act(FlowMarker& marker)
    {
        switch (marker.type)
        {
        case FlowMarkerType::LoopStart:
        {
            auto loop = std::make_unique<LoopBlock>();
            BlockList* inner = &loop->inner;
            return !open(marker, std::move(loop), inner);
        }
        case FlowMarkerType::CondStart:
        {
            auto conditional = std::make_unique<ConditionalBlock>();
            conditional->condition = static_cast<AluInstruction*>(marker.insn);
            BlockList* inner = &conditional->inner;
            return !open(marker, std::move(conditional), inner);
        }
        case FlowMarkerType::CondElse:
        {
            const FlowMarker& start = markers.partnerOf(marker);
            if (start.inert)
            {
                return true;
            }
            container = &static_cast<ConditionalBlock*>(start.block)->elseInner;
            depth = start.depth;
            openCode = nullptr;
            return false;
        }
        case FlowMarkerType::LoopEnd:
        case FlowMarkerType::CondEnd:
            if (marker.inert)
            {
                return true;
            }
            container = marker.savedContainer;
            depth = markers.partnerOf(marker).depth - 1;
            openCode = nullptr;
            return marker.type == FlowMarkerType::CondEnd;
        case FlowMarkerType::Jump:
            return markers.partnerOf(marker).inert;
        }
        return true;
    }

    // `placed` holds room for every instruction, so that the runs the code
    // blocks view never move.
    void place(Instruction* insn)
    {
        if (openCode == nullptr)
        {
            auto code = std::make_unique<CodeBlock>();
            openCode = code.get();
            openCodeStart = placed.size();
            container->push_back(std::move(code));
        }
        placed.push_back(insn);
        openCode->code = std::span<Instruction* const>(placed.data() + openCodeStart, placed.size() - openCodeStart);
    }
};

void scanAlu(Shader& shader, const AluInstruction& alu)
{
    for (uint32_t i = 0; i < std::min<uint32_t>(alu.numSrcs, 3); ++i)
    {
        if (alu.srcs[i].kind == AluSourceKind::PreviousVector)
        {
            shader.pvUsedGroups.insert(alu.groupPC - 1);
        }
        else if (alu.srcs[i].kind == AluSourceKind::PreviousScalar)
        {
            shader.psUsedGroups.insert(alu.groupPC - 1);
        }
    }
}

void scanInstruction(Shader& shader, const Instruction* insn)
{
    if (insn == nullptr)
    {
        return;
    }
    if (insn->type == InstructionType::Alu)
    {
        scanAlu(shader, static_cast<const AluInstruction&>(*insn));
    }
    else if (insn->type == InstructionType::AluReduction)
    {
        for (const auto& member : static_cast<const AluReductionInstruction&>(*insn).units)
        {
            if (member)
            {
                scanAlu(shader, *member);
            }
        }
    }
}

void scanBlocks(Shader& shader, const BlockList& blocks)
{
    for (const auto& block : blocks)
    {
        switch (block->kind)
        {
        case BlockKind::Code:
            for (const Instruction* insn : static_cast<const CodeBlock&>(*block).code)
            {
                scanInstruction(shader, insn);
            }
            break;
        case BlockKind::Loop:
            scanBlocks(shader, static_cast<const LoopBlock&>(*block).inner);
            break;
        case BlockKind::Conditional:
        {
            const auto& conditional = static_cast<const ConditionalBlock&>(*block);
            scanInstruction(shader, conditional.condition);
            scanBlocks(shader, conditional.inner);
            scanBlocks(shader, conditional.elseInner);
            break;
        }
        }
    }
}

} // namespace

void buildBlocks(Shader& shader)
{
    thread_local MarkerList markers;
    markers.reset(shader);
    makeMarkers(shader, markers);
    const std::vector<uint32_t>& order = markers.sorted();

    shader.placed.clear();
    shader.placed.reserve(shader.code.size());
    TreeBuilder tree{markers, shader.placed, &shader.blocks};
    size_t cursor = 0;
    for (const auto& owned : shader.code)
    {
        Instruction* insn = owned.get();
        // Every marker on the instruction acts, in sorted order; it is placed
        // only when none of them takes it out of the code.
        bool placed = true;
        for (; cursor < order.size() && markers[order[cursor]].insn == insn; ++cursor)
        {
            placed = tree.act(markers[order[cursor]]) && placed;
        }
        if (placed)
        {
            tree.place(insn);
        }
    }
}

void scanGroupUse(Shader& shader)
{
    scanBlocks(shader, shader.blocks);
}

} // namespace latte::shadir
