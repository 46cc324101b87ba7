// Small file helpers shared by the test suites.
#pragma once

#include "host-support/scratch_dir.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport
{

// The whole file as bytes; empty if it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Writes bytes to a file, replacing it; false when the write fails.
bool writeFile(const std::filesystem::path& path, const std::string& bytes);

// What `write` puts into a stream, as bytes. The stream is a binary file in
// a scratch directory, which every host has and whose line ends none changes.
std::string streamText(const std::function<void(std::FILE*)>& write);

// A fresh directory under the system's temporary folder, removed with the object.
using ScratchDir = hostsupport::ScratchDir;

} // namespace testsupport
