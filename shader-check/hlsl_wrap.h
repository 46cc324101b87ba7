// Turns shader-lister's `shader` section into a compute shader that the check
// runs. The section offers what a harness needs: with LATTE_HOOKS defined it
// leaves out its resources and default hooks, and its body is the function
// shaderBody, which reads the registers and writes `result`. The wrapper
// defines the hooks over the check's buffer and known-function textures
// (latteSample and the others, latteFetchVertex, latteKill, a latteLoop that
// ends a lane's loops at the bound and flags it), and calls shaderBody once
// per lane with that lane's inputs, storing its exports and flags. It
// rewrites only what the toolchain would otherwise change or what names the
// section's own buffers: the literal 0.0 and the input of exp2 go through
// the buffer's zero word, so that neither glslang nor the driver folds or
// fuses what the microcode computes, and CBn[line] reads line n * 256 + line
// of the check's buffer.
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
    std::vector<std::string> untranslated; // the instructions that call latteUntranslated
    std::string error;                     // empty when the section could be wrapped
};

WrappedShader wrapShaderSection(const std::string& section);

} // namespace shader_check
