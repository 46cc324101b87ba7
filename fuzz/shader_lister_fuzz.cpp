// Fuzz target: shader-lister's whole pipeline on arbitrary bytes, with the
// tool's own limits and options for a gsh file, all three sections written to
// a stream that discards them; then the bytes as a raw program under --words.
#include "shader-lister/driver.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

std::FILE* discard = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    discard = std::fopen("/dev/null", "w");
    if (discard == nullptr)
    {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    shader_lister::listBytes(data, size, shader_lister::ListOptions{}, discard);
    // The same bytes as a raw program, its Disassembly with the words that
    // each line comes from: those are read by offset, past any clause's end.
    const shader_lister::ListOptions words{
        .input = shader_lister::InputKind::RawPixel,
        .sections = {.disassembly = true, .blocks = false, .hlsl = false, .shader = false, .words = true}};
    shader_lister::listBytes(data, size, words, discard);
    return 0;
}
