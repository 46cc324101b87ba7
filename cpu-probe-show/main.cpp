// cpu-probe-show: lists test and result files as text and compares two result directories.
#include "common/table_check.h"
#include "cpu-probe-show/show_program.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace cpuprobe;

int main(int argc, char** argv)
{
    if (const std::string fault = findTableFault(instructionTable()); !fault.empty())
    {
        std::fprintf(stderr, "cpu-probe-show: instruction table: %s\n", fault.c_str());
        return 2;
    }
    const bool terminal = isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
    return runShowProgram(std::vector<std::string>(argv + 1, argv + argc), {stdout, stderr, terminal});
}
