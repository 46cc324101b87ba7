// cpu-probe-gen: writes one test file per covered instruction under tests/cpu/input/.
#include "cpu-probe-gen/generate_tests.h"
#include "cpu-probe-gen/test_groups.h"

#include <cstdio>
#include <string>

int main()
{
    buildInstructionTable();
    buildDecodeTree();

    // One case list, reused, keeps the memory of the largest instruction warm for the rest.
    TestFile cases;
    for (const auto& group : testGroups)
    {
        for (InstructionID id : group)
        {
            const InstructionInfo& row = instructionTable.row(id);
            std::string error;
            // The archive reports short writes by exception; this is the one place that meets it.
            try
            {
                error = generateTests(row, cases);
            }
            catch (const cereal::Exception& exception)
            {
                error = exception.what();
            }
            if (!error.empty())
            {
                std::printf("%s: %s\n", testFilePath(row).c_str(), error.c_str());
                std::fflush(stdout);
                return 1;
            }
        }
    }
    return 0;
}
