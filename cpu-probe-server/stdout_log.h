// The server's log: one line at a time on standard output, each flushed
// at once so that a watching script sees it when it happens.
#pragma once

#include <string_view>

void printLine(std::string_view line);
