// Listing record files and telling results from inputs; files are read by
// the shared test-file reader.
#include "cpu-probe-show/record_file.h"

#include <algorithm>
#include <system_error>

using namespace cpuprobe;

namespace fs = std::filesystem;

bool listRecordFiles(const fs::path& directory, std::vector<std::string>& names, std::string& error)
{
    names.clear();
    std::error_code code;
    if (!fs::is_directory(directory, code))
    {
        error = code ? "cannot open: " + code.message() : "not a directory";
        return false;
    }
    fs::directory_iterator it{directory, code};
    for (; !code && it != fs::directory_iterator{}; it.increment(code))
    {
        std::error_code typeCode;
        if (it->is_regular_file(typeCode))
        {
            names.push_back(it->path().filename().string());
        }
    }
    if (code)
    {
        error = "cannot list: " + code.message();
        names.clear();
        return false;
    }
    std::ranges::sort(names);
    return true;
}

bool hasResults(const TestFile& file)
{
    return std::ranges::any_of(file.tests, [](const TestCase& test) { return !(test.output == RegisterState{}); });
}
