// The source program on the host: the LLVM IR of a shader, its r600
// intrinsics and the operations that llc-14 lowers to approximations mapped to
// host functions that compute what that lowering computes, compiled with
// clang-14 into a shared object, run lane by lane over the check's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shader_check
{

// The IR as clang-14 compiles it for the host: the entry point becomes
// hc_main, the intrinsics and approximated operations call hc_ functions,
// and the constant buffers (address spaces 8 to 23) become host arrays.
std::string hostIr(const std::string& ir);

// Runs hc_main of the shared object at `library` for every lane: reads the
// constants and inputs of `buffer` and writes the exports and flags in it.
bool runHost(const std::string& library, std::vector<uint32_t>& buffer, std::string& error);

} // namespace shader_check
