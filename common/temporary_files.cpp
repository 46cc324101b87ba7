// Temporary names and their clean-up; the platform files say whether a
// process still runs.
#include "common/temporary_files.h"

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cpuprobe
{

namespace
{

constexpr std::string_view suffix = ".tmp";

} // namespace

// The name goes in through native(), so its characters are kept as the platform stores them; the
// part added after it is plain ASCII. For the name add and process 1234 the result is
// ".add.1234.tmp", and with attempt 2 it is ".add.1234-2.tmp". temporaryOwner takes this form
// apart again, so the two must change together.
std::filesystem::path temporaryName(const std::filesystem::path& name, unsigned long pid, unsigned attempt)
{
    std::filesystem::path temporary{"."};
    temporary += name.native();
    // Appended piece by piece: g++ 12 at -O2 warns wrongly (-Wrestrict) about
    // "." + std::to_string(...).
    std::string tail = ".";
    tail += std::to_string(pid);
    if (attempt != 0)
    {
        tail += '-';
        tail += std::to_string(attempt);
    }
    tail += suffix;
    temporary += tail;
    return temporary;
}

std::optional<unsigned long> temporaryOwner(const std::filesystem::path& name)
{
    // Only the tail matters, and it is ASCII whatever the name's characters.
    const std::u8string u8 = name.filename().u8string();
    const std::string text(u8.begin(), u8.end());
    if (text.size() < 2 || text.front() != '.' || !text.ends_with(suffix))
    {
        return std::nullopt;
    }
    const std::string_view stem{text.data() + 1, text.size() - 1 - suffix.size()};
    // ".NAME.PID" or ".NAME.PID-ATTEMPT": the last dot starts the process id.
    const std::size_t dot = stem.rfind('.');
    // A dot at position 0 means an empty NAME, as in "..123.tmp", which temporaryName does not
    // produce for a real file name.
    if (dot == std::string_view::npos || dot == 0)
    {
        return std::nullopt;
    }
    std::string_view digits = stem.substr(dot + 1);
    // The search starts after the last dot, so a dash inside NAME does no harm: ".my-add.12-3.tmp"
    // gives attempt 3 and process 12.
    if (const std::size_t dash = digits.find('-'); dash != std::string_view::npos)
    {
        const std::string_view attempt = digits.substr(dash + 1);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(attempt.data(), attempt.data() + attempt.size(), value);
        // from_chars stops quietly at the first character that is no digit, so the end must be
        // compared too: "3x" would otherwise pass as 3. A number too large for the type comes back
        // as an error.
        if (attempt.empty() || error != std::errc{} || end != attempt.data() + attempt.size())
        {
            return std::nullopt;
        }
        digits = digits.substr(0, dash);
    }
    unsigned long pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
    {
        return std::nullopt;
    }
    return pid;
}

std::size_t removeStaleTemporaries(const std::filesystem::path& directory)
{
    // Paths are gathered first and removed after the walk, because it is unspecified whether a
    // directory iterator notices entries that vanish while it runs.
    std::vector<std::filesystem::path> stale;
    std::error_code code;
    // An error in opening or advancing ends the walk without throwing; what was gathered until
    // then is still removed.
    for (std::filesystem::directory_iterator it{directory, code}; !code && it != std::filesystem::directory_iterator{};
         it.increment(code))
    {
        // A separate code, so that an entry whose type cannot be read is skipped and does not end
        // the loop through code.
        std::error_code typeCode;
        if (!it->is_regular_file(typeCode))
        {
            continue;
        }
        const std::optional<unsigned long> owner = temporaryOwner(it->path().filename());
        // A file with this process's own id can only be left from an earlier process that had the
        // same id, provided this runs before the first write. Called later, it could delete a
        // temporary still being written.
        if (owner && (*owner == currentProcessId() || !processIsRunning(*owner)))
        {
            stale.push_back(it->path());
        }
    }
    std::size_t removed = 0;
    for (const std::filesystem::path& path : stale)
    {
        // False covers both a failed removal and a file already gone, so neither is counted.
        if (std::filesystem::remove(path, code))
        {
            ++removed;
        }
    }
    return removed;
}

} // namespace cpuprobe
