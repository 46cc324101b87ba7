// cpu-probe-gen: writes one test file per covered instruction under tests/cpu/input/.
#include "common/printable.h"
#include "cpu-probe-gen/generate_tests.h"
#include "cpu-probe-gen/probe_groups.h"

#include <csignal>
#include <cstdio>
#include <string>

int main()
{
#ifdef SIGXFSZ
    // Past a file size limit a write then fails with its line, and the temporary
    // is removed, instead of the signal ending the run mid-file. (Windows has
    // no such signal: the write fails by itself.)
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    buildInstructionTable();
    buildDecodeTree();

    // One image, reused, keeps the memory of the largest file warm for the rest.
    FileImage image;
    for (const auto& group : testGroups)
    {
        for (InstructionID id : group)
        {
            const InstructionInfo& row = instructionTable.row(id);
            if (const std::string error = generateTests(row, image); !error.empty())
            {
                std::printf("%s: %s\n", printable(testFilePath(row)).c_str(), error.c_str());
                std::fflush(stdout);
                return 1;
            }
        }
    }
    return 0;
}
