// Stands in for an emulator's CPU core: runs one test case's instruction word
// on its input state.
#pragma once

#include <console-probe/case_file.h>

#include <cstdint>
#include <optional>

// The state after the word ran, or nothing when the model does not cover the
// word's instruction (or a register it names is not one a test case holds).
std::optional<cpuprobe::RegisterState> runModel(uint32_t word, const cpuprobe::RegisterState& input);
