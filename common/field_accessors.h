// The InstructionWord accessor of each bit field, and the check that each
// reads its own field's bits. Not installed: the library's own check and its
// tests use it.
#pragma once

#include "common/instruction_field.h"

#include <array>
#include <cstdint>
#include <span>

namespace cpuprobe
{

using FieldAccessor = uint32_t (InstructionWord::*)() const;

// The accessor of each bit field, indexed by InstructionField (entry 0 is unused).
// clang-format off
inline constexpr std::array<FieldAccessor, bitFieldCount + 1> fieldAccessors{
    nullptr,
#define BIT_FIELD(name, first, last) &InstructionWord::name,
#include "common/instruction_fields.def"
};
// clang-format on

// True when every accessor reads all ones back from the word that holds exactly
// its field's bits. The accessors above cannot fail it; one written by hand with
// other bits (a swapped spr, say) stops the build at the assertion below.
constexpr bool checkFieldLayout(std::span<const FieldAccessor> accessors)
{
    for (uint32_t index = 1; index < accessors.size(); ++index)
    {
        const auto field = static_cast<InstructionField>(index);
        if ((InstructionWord{fieldMask(field)}.*accessors[index])() != fieldValueMask(field))
        {
            return false;
        }
    }
    return true;
}
static_assert(checkFieldLayout(fieldAccessors), "an InstructionWord accessor reads other bits than its field's");

} // namespace cpuprobe
