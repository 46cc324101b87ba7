// Block structuring: markers on the instructions where flow starts, splits or
// ends, sorted into program order, then one pass that builds the tree.
#include "latte/shadir/structure.h"

#include "latte/microcode.h"
#include "latte/nesting.h"
#include "latte/opcodes.h"

#include <algorithm>
#include <cstddef>
#include <deque>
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

struct FlowMarker
{
    FlowMarkerType type;
    Instruction* insn = nullptr;
    size_t position = noPosition; // index of `insn` in Shader.code
    BlockList* savedContainer = nullptr;
    FlowMarker* partner = nullptr; // a Jump points to its CondStart too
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

class MarkerList
{
public:
    explicit MarkerList(const Shader& shader) : shader_(shader) {}

    FlowMarker& make(FlowMarkerType type, size_t position)
    {
        FlowMarker marker{type};
        if (position < shader_.code.size())
        {
            marker.insn = shader_.code[position].get();
            marker.position = position;
        }
        markers_.push_back(marker);
        return markers_.back();
    }

    // Markers in program order of their instructions. On one instruction the
    // markers that close or split a block come first, the innermost block
    // (the one opened last) first, so that each returns to the container its
    // own block was opened in; the rest keep the order they were made in.
    std::vector<FlowMarker*> sorted()
    {
        std::vector<FlowMarker*> order;
        order.reserve(markers_.size());
        for (FlowMarker& marker : markers_)
        {
            order.push_back(&marker);
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const FlowMarker* a, const FlowMarker* b)
                         {
                             if (a->position != b->position)
                             {
                                 return a->position < b->position;
                             }
                             return closedStart(*a) > closedStart(*b);
                         });
        return order;
    }

private:
    // Where the block that a closing or splitting marker acts on was opened;
    // -1 for the other markers, which sort after them.
    static int64_t closedStart(const FlowMarker& marker)
    {
        const bool closes = marker.type == FlowMarkerType::LoopEnd || marker.type == FlowMarkerType::CondEnd ||
                            marker.type == FlowMarkerType::CondElse;
        return closes && marker.partner != nullptr ? static_cast<int64_t>(marker.partner->position) : -1;
    }

    const Shader& shader_;
    std::deque<FlowMarker> markers_; // a deque, so that partner pointers stay valid
};

void pairConditional(MarkerList& markers, std::vector<size_t>& predicates, size_t endPosition)
{
    FlowMarker& start = markers.make(FlowMarkerType::CondStart, predicates.back());
    predicates.pop_back();
    FlowMarker& end = markers.make(FlowMarkerType::CondEnd, endPosition);
    start.partner = &end;
    end.partner = &start;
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
    FlowMarker& start = markers.make(FlowMarkerType::CondStart, predicates.back());
    predicates.pop_back();
    if (elseInsn != nullptr)
    {
        FlowMarker& elseMarker = markers.make(FlowMarkerType::CondElse, target);
        elseMarker.partner = &start;
    }
    FlowMarker& endMarker = markers.make(FlowMarkerType::CondEnd, end);
    start.partner = &endMarker;
    endMarker.partner = &start;
    markers.make(FlowMarkerType::Jump, jumpPosition).partner = &start;
}

void makeMarkers(const Shader& shader, MarkerList& markers)
{
    const SlotIndex slots(shader);
    std::vector<size_t> loopStarts;
    std::vector<size_t> predicates;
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
            FlowMarker& start = markers.make(FlowMarkerType::LoopStart, loopStarts.back());
            loopStarts.pop_back();
            FlowMarker& end = markers.make(FlowMarkerType::LoopEnd, i);
            start.partner = &end;
            end.partner = &start;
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
    BlockList* container = nullptr;
    CodeBlock* openCode = nullptr;
    int depth = 0;

    // Opens the block of a start marker; false when it would nest too deep.
    bool open(FlowMarker& start, std::unique_ptr<Block> block, BlockList* inner)
    {
        if (depth >= static_cast<int>(maxNesting))
        {
            start.inert = true;
            start.partner->inert = true;
            return false;
        }
        start.partner->savedContainer = container;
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
            if (marker.partner->inert)
            {
                return true;
            }
            container = &static_cast<ConditionalBlock*>(marker.partner->block)->elseInner;
            depth = marker.partner->depth;
            openCode = nullptr;
            return false;
        case FlowMarkerType::LoopEnd:
        case FlowMarkerType::CondEnd:
            if (marker.inert)
            {
                return true;
            }
            container = marker.savedContainer;
            depth = marker.partner->depth - 1;
            openCode = nullptr;
            return marker.type == FlowMarkerType::CondEnd;
        case FlowMarkerType::Jump:
            return marker.partner->inert;
        }
        return true;
    }

    void place(Instruction* insn)
    {
        if (openCode == nullptr)
        {
            auto code = std::make_unique<CodeBlock>();
            openCode = code.get();
            container->push_back(std::move(code));
        }
        openCode->code.push_back(insn);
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
    MarkerList markers(shader);
    makeMarkers(shader, markers);
    const std::vector<FlowMarker*> order = markers.sorted();

    TreeBuilder tree{&shader.blocks, nullptr};
    size_t cursor = 0;
    for (const auto& owned : shader.code)
    {
        Instruction* insn = owned.get();
        // Every marker on the instruction acts, in sorted order; it is placed
        // only when none of them takes it out of the code.
        bool placed = true;
        for (; cursor < order.size() && order[cursor]->insn == insn; ++cursor)
        {
            placed = tree.act(*order[cursor]) && placed;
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
