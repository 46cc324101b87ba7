// Runs one SPIR-V compute shader over one storage buffer on a Vulkan device:
// the software driver where one is there, since the check compares results
// bit for bit and a hardware driver's would be its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shader_check
{

// `buffer` is bound as storage buffer 0 of set 0, read and written by the
// shader, and holds its contents after the run. `groups` work groups are
// dispatched along x. On failure `error` holds a one-line reason.
bool runCompute(const std::vector<uint32_t>& spirv, const char* entry, std::vector<uint32_t>& buffer, uint32_t groups,
                std::string& error);

} // namespace shader_check
