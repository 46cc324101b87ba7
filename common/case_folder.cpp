// The one listing rule for test and result folders.
#include "common/case_folder.h"

#include <algorithm>

namespace cpuprobe
{

bool isTestFileName(const std::filesystem::path& name)
{
    const auto& text = name.native();
    return !text.empty() && text.front() != '.';
}

std::error_code listTestFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& names)
{
    names.clear();
    std::error_code code;
    std::filesystem::directory_iterator entries{folder, code};
    // A failed open or step sets code instead of throwing. A failed step may also leave the
    // iterator at its end, so the test of code after the loop tells a broken listing from a
    // finished one.
    for (; !code && entries != std::filesystem::directory_iterator{}; entries.increment(code))
    {
        // Kept apart from code, so an entry whose type cannot be read, such as one deleted
        // meanwhile, is skipped and the listing goes on.
        std::error_code typeCode;
        std::filesystem::path name = entries->path().filename();
        if (isTestFileName(name) && entries->is_regular_file(typeCode))
        {
            names.push_back(std::move(name));
        }
    }
    if (code)
    {
        names.clear();
        return code;
    }
    std::ranges::sort(names, [](const auto& a, const auto& b) { return a.native() < b.native(); });
    return {};
}

} // namespace cpuprobe
