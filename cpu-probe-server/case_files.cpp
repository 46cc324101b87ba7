#include "cpu-probe-server/case_files.h"

#include "common/printable.h"
#include "cpu-probe-server/host_text.h"
#include "cpu-probe-server/stdout_log.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

std::vector<TestFileEntry> testFiles;

namespace
{

namespace fs = std::filesystem;

bool createResultDirectory()
{
    std::error_code error;
    const fs::path directory = hostPath(resultDirectory);
    fs::create_directories(directory, error);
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

// Byte order of the names, whatever order the file system lists them in.
std::vector<std::string> inputNames()
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(hostPath(inputDirectory), error);
    if (error)
    {
        if (error != std::errc::no_such_file_or_directory)
        {
            printLine("Cannot list " + printable(inputDirectory) + ": " + error.message());
        }
        return names;
    }
    for (; entries != fs::directory_iterator(); entries.increment(error))
    {
        if (error)
        {
            printLine("Cannot list " + printable(inputDirectory) + ": " + error.message());
            break;
        }
        std::error_code typeError;
        // A name that starts with a dot is a file the generator had not yet
        // put in place (it writes under a hidden temporary name and renames it
        // when complete), so it is not a test file.
        const std::string name = utf8Name(entries->path().filename());
        if (entries->is_regular_file(typeError) && !name.starts_with('.'))
        {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool loadTests()
{
    if (!createResultDirectory())
    {
        return false;
    }
    for (const std::string& name : inputNames())
    {
        const std::string path = std::string(inputDirectory) + "/" + name;
        TestFileEntry entry{name, {}};
        std::string error;
        if (!readTestFile(hostPath(path), entry.cases, error))
        {
            printLine(std::string("Skipped ").append(printable(path)).append(": ").append(error));
            continue;
        }
        testFiles.push_back(std::move(entry));
    }
    return true;
}
