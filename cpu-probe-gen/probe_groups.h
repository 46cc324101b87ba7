// The instructions that get test files, in the order the generator writes them.
#pragma once

#include "common/instruction_id.h"

#include <vector>

extern const std::vector<std::vector<cpuprobe::InstructionID>> testGroups;
