// cpu-probe-show: lists test and result files as text and compares two result directories.
#include "common/host_text.h"
#include "common/table_check.h"
#include "cpu-probe-show/show_program.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace cpuprobe;

namespace
{

// The program, given its arguments in UTF-8.
int runShow(int argc, char** argv)
{
    if (const std::string fault = findTableFault(instructionTable()); !fault.empty())
    {
        std::fprintf(stderr, "cpu-probe-show: instruction table: %s\n", fault.c_str());
        return 2;
    }
    const bool terminal = isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
    return runShowProgram(std::vector<std::string>(argv + 1, argv + argc), {stdout, stderr, terminal});
}

} // namespace

#ifdef _WIN32
// Built with -municode: the command line as the system holds it, rather than
// its local code page form, which has no room for most names.
int wmain(int argc, wchar_t** argv)
{
    Utf8Arguments arguments(argc, argv);
    return runShow(arguments.argc(), arguments.argv());
}
#else
int main(int argc, char** argv)
{
    return runShow(argc, argv);
}
#endif
