// cpu-probe-show: lists test and result files as text and compares two result directories.
#include "common/instruction_table.h"
#include "cpu-probe-show/show_program.h"

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    buildInstructionTable();
    buildDecodeTree();
    const bool terminal = isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
    return runShowProgram(std::vector<std::string>(argv + 1, argv + argc), {stdout, stderr, terminal});
}
