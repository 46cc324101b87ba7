// Listing record files and telling results from inputs; files are read by
// the shared test-file reader.
#include "cpu-probe-show/record_file.h"

#include "common/case_folder.h"
#include "common/host_text.h"

#include <algorithm>
#include <system_error>

using namespace cpuprobe;

namespace fs = std::filesystem;

bool listRecordFiles(const fs::path& directory, std::vector<std::string>& names, std::string& error)
{
    // Cleared before any check, so a failed call leaves the caller with no names from an earlier
    // directory.
    names.clear();
    std::error_code code;
    if (!fs::is_directory(directory, code))
    {
        // A plain file leaves code clear and gets the fixed text; a query that itself failed
        // carries the system's reason.
        error = code ? "cannot open: " + code.message() : "not a directory";
        return false;
    }
    std::vector<fs::path> found;
    if (code = listTestFiles(directory, found); code)
    {
        error = "cannot list: " + code.message();
        return false;
    }
    for (const fs::path& name : found)
    {
        names.push_back(utf8Name(name));
    }
    return true;
}

bool hasResults(const TestFile& file)
{
    // False for a file with no records; the search stops at the first output that differs from a
    // value-initialised state.
    return std::ranges::any_of(file.tests, [](const TestCase& test) { return !(test.output == RegisterState{}); });
}
