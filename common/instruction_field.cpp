// The self-check that the named accessors agree with fieldRanges.
#include "common/instruction_field.h"

#include <cstdio>
#include <string>

void checkFieldLayout()
{
    checkFieldLayout(fieldAccessors);
}

void checkFieldLayout(std::span<const FieldAccessor> accessors)
{
    // Entry 0 is a null member pointer for the invalid field, so calling through it must be
    // avoided.
    for (uint32_t index = 1; index < accessors.size(); ++index)
    {
        const auto field = static_cast<InstructionField>(index);
        // Only the field's own bits are set: rA gives 0x001f0000 and must read back 0x1f, while
        // rB's bits would read 0.
        const InstructionWord word{fieldMask(field)};
        const uint32_t got = (word.*accessors[index])();
        const uint32_t expected = fieldValueMask(field);
        if (got != expected)
        {
            const std::string name{fieldName(field)};
            std::printf("%s %08x %08x\n", name.c_str(), got, expected);
            std::fflush(stdout);
        }
    }
}
