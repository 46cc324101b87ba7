// The tools hold every name as UTF-8: their directories, the test files'
// names and the lines that show them. The host gives and takes them in its
// own form: on Windows the command line and every path are UTF-16, and a
// narrow string would go through the local code page, which has no room for
// most names (the program takes its command line through wmain); elsewhere
// they are bytes and pass as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The path that a UTF-8 name stands for.
std::filesystem::path hostPath(std::string_view utf8);
// A path's name as UTF-8. On Windows a name that is not valid UTF-16 (a lone
// surrogate) has U+FFFD in its place, and so cannot be opened again by it.
std::string utf8Name(const std::filesystem::path& path);
// The same with '/' between its parts on every host, so that a listing names
// its files the same way on Windows as elsewhere (and Windows opens them).
std::string utf8GenericName(const std::filesystem::path& path);
#ifdef _WIN32
// The arguments of wmain as UTF-8, in the form main takes them.
class Utf8Arguments
{
public:
    Utf8Arguments(int argc, wchar_t** argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int argc() const { return static_cast<int>(arguments.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> arguments;
    std::vector<char*> pointers; // into `arguments`, then a null
};
#endif
