// replay [INPUT_DIR [RESULT_DIR]]: runs every test case of the input files
// through the model CPU core and writes one result file per input file, in
// the format the server writes a console's results in, so that
// `cpu-probe-show --diff` compares the two. Cases the model does not cover
// keep their inputs as outputs and are counted apart.
#include "cpu_model.h"

#include <console-probe/case_file.h>
#include <console-probe/case_folder.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc > 3)
    {
        std::fprintf(stderr, "Usage: replay [INPUT_DIR [RESULT_DIR]]\n");
        return 2;
    }
    const fs::path input = argc > 1 ? argv[1] : "tests/cpu/input";
    const fs::path results = argc > 2 ? argv[2] : "tests/cpu/replay";

    std::error_code error;
    fs::create_directories(results, error);
    // The folder's test files, without the temporaries of a writer still at work.
    std::vector<fs::path> names;
    if (const std::error_code listed = cpuprobe::listTestFiles(input, names))
    {
        std::fprintf(stderr, "replay: %s: %s\n", input.string().c_str(), listed.message().c_str());
        return 1;
    }

    std::size_t cases = 0;
    std::size_t modelled = 0;
    std::set<std::string> modelledNames;
    for (const fs::path& name : names)
    {
        cpuprobe::TestFile file;
        if (const cpuprobe::ReadResult read = cpuprobe::readTestFile(input / name, file); !read.ok())
        {
            std::fprintf(stderr, "replay: %s: %s\n", (input / name).string().c_str(), describe(read).c_str());
            return 1;
        }
        for (cpuprobe::TestCase& test : file.tests)
        {
            const std::optional<cpuprobe::RegisterState> output = runModel(test.instr, test.input);
            test.output = output.value_or(test.input);
            ++cases;
            if (output)
            {
                ++modelled;
                modelledNames.insert(name.string());
            }
        }
        // Results that cannot be made again without a console wait for the disk.
        const cpuprobe::WriteResult written =
            cpuprobe::writeTestFile(results / name, file, cpuprobe::Durability::Durable);
        if (!written.ok())
        {
            std::fprintf(stderr, "replay: %s: %s\n", (results / name).string().c_str(), describe(written).c_str());
            return 1;
        }
    }
    std::printf("replay: %zu files, %zu cases, %zu modelled, %zu copied through\n", names.size(), cases, modelled,
                cases - modelled);
    std::string list;
    for (const std::string& name : modelledNames)
    {
        list += (list.empty() ? "" : ",") + name;
    }
    std::printf("modelled: %s\n", list.c_str());
    return 0;
}
