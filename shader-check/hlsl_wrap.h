// Turns shader-lister's `shader` section into a compute shader that the check
// runs: the section's own text, with the few rewrites that let a harness
// drive it (what the section should later offer by itself):
// - its entry point becomes a function that the compute entry point calls
//   once per lane with that lane's inputs, storing its exports and flags;
// - texture samples read the check's known-function textures, and the
//   constant buffers read the check's buffer;
// - every `while (true)` loop is bounded, a lane that hits the bound is
//   flagged;
// - the registers, PV and PS are `precise`, and the literal 0.0 and the
//   input of exp2 go through the buffer's zero word, so that neither glslang
//   nor the driver folds or fuses what the microcode computes.
// The untranslated instructions it marks and the registers it takes as
// inputs are reported, so that the check can name them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shader_check
{

struct WrappedShader
{
    std::string hlsl;
    std::vector<uint32_t> inputRegisters;  // the registers of its Input struct
    std::vector<std::string> untranslated; // instructions marked unimplemented, flow instructions aside
    std::string error;                     // empty when the section could be wrapped
};

WrappedShader wrapShaderSection(const std::string& section);

} // namespace shader_check
