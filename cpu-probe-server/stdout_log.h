// The server's log: one line at a time on standard output, each flushed
// at once so that a watching script sees it when it happens.
#pragma once

#include <string_view>

// Makes a write to a pipe nobody reads an error instead of a signal that
// ends the process (POSIX; Windows has no such signal). Run first in main.
void ignoreBrokenPipes();

// A line that cannot be written is lost and the server goes on; the first
// such failure is reported once on standard error.
void printLine(std::string_view line);
