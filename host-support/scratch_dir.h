// A private directory for a run's files, removed with the object.
#pragma once

#include <filesystem>
#include <string>

namespace hostsupport
{

struct ScratchDir
{
    // Empty when no directory could be made.
    std::filesystem::path path;

    // A fresh directory named `prefix`-NUMBER under `base`, or under the
    // system's temporary folder when `base` is empty.
    explicit ScratchDir(const std::string& prefix, const std::filesystem::path& base = {});
    // A process still working inside the directory is moved out of it first.
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

} // namespace hostsupport
