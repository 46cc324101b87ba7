/*
 * Prepares the result folder and fills the shared test list at start-up. loadTests makes sure the
 * result directory exists, clears stale temporaries from it, then reads each listed input file
 * into testFiles. Only a failed result directory stops the load; listing and reading problems cost
 * a printed line and the tests concerned.
 */
#include "cpu-probe-server/case_files.h"

#include "common/case_folder.h"
#include "common/host_text.h"
#include "common/printable.h"
#include "common/temporary_files.h"
#include "cpu-probe-server/stdout_log.h"

#include <filesystem>
#include <system_error>

using namespace cpuprobe;

// Grows only in loadTests, which runs before the event loop starts; appending later could move
// entries that sessions are using.
std::vector<TestFileEntry> testFiles;

namespace
{

namespace fs = std::filesystem;

bool createResultDirectory()
{
    std::error_code error;
    const fs::path directory = hostPath(resultDirectory);
    fs::create_directories(directory, error);
    // The error code decides, not the return value of create_directories, which is also false for
    // a directory that already exists. A path naming something else is turned into not_a_directory
    // here.
    if (!error && !fs::is_directory(directory, error))
    {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error)
    {
        printLine("Cannot create " + printable(resultDirectory) + ": " + error.message());
        return false;
    }
    return true;
}

// The folder's test files by the one listing rule: the generator's and this
// server's temporaries (hidden names) are not test files.
std::vector<std::string> inputNames()
{
    std::vector<fs::path> names;
    if (const std::error_code error = listTestFiles(hostPath(inputDirectory), names);
        error && error != std::errc::no_such_file_or_directory)
    {
        printLine("Cannot list " + printable(inputDirectory) + ": " + error.message());
    }
    std::vector<std::string> result;
    result.reserve(names.size());
    for (const fs::path& name : names)
    {
        result.push_back(utf8Name(name));
    }
    return result;
}

} // namespace

bool loadTests()
{
    if (!createResultDirectory())
    {
        return false;
    }
    // A server killed mid-write leaves its temporary behind; a live one's
    // (another server on the same folder) stays.
    if (const std::size_t removed = removeStaleTemporaries(hostPath(resultDirectory)); removed != 0)
    {
        printLine("Removed " + std::to_string(removed) + " stale temporary file" + (removed == 1 ? "" : "s") +
                  " from " + printable(resultDirectory));
    }
    for (const std::string& name : inputNames())
    {
        const std::string path = std::string(inputDirectory) + "/" + name;
        // A fresh entry per file, so whatever a failed read left in cases is dropped with it.
        TestFileEntry entry{name, {}};
        if (const ReadResult read = readTestFile(hostPath(path), entry.cases); !read.ok())
        {
            printLine(std::string("Skipped ").append(printable(path)).append(": ").append(describe(read)));
            continue;
        }
        testFiles.push_back(std::move(entry));
    }
    return true;
}
