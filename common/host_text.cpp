/*
 * Converts names between UTF-8 and the form the host uses for its paths and arguments. The Windows
 * half goes through UTF-16 with one helper for each direction, and the other half hands the bytes
 * on unchanged.
 */
#include "common/host_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32

namespace
{

std::wstring wide(std::string_view utf8)
{
    // The Windows call treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty())
    {
        return {};
    }
    // Without a buffer the call only measures. As the input length is given, the result counts no
    // terminator.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty())
    {
        return {};
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

} // namespace

std::filesystem::path hostPath(std::string_view utf8)
{
    return std::filesystem::path(wide(utf8));
}

std::string utf8Name(const std::filesystem::path& path)
{
    return narrow(path.native());
}

std::string utf8GenericName(const std::filesystem::path& path)
{
    return narrow(path.generic_wstring());
}

Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv)
{
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int index = 0; index < argc; ++index)
    {
        arguments.push_back(narrow(argv[index]));
    }
    // Pointers are taken only once `arguments` is full: growth would move the strings, and short
    // ones hold their characters inside themselves.
    pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
    {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
}

#else

std::filesystem::path hostPath(std::string_view utf8)
{
    return std::filesystem::path(utf8);
}

std::string utf8Name(const std::filesystem::path& path)
{
    return path.native();
}

std::string utf8GenericName(const std::filesystem::path& path)
{
    return path.generic_string();
}

#endif
