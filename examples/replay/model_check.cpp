// Calls into libreplay-model.so: the library inside it works with no set-up.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" bool replayModelDescribe(uint32_t word, char* out, std::size_t size);

int main()
{
    char text[64];
    const bool modelled = replayModelDescribe(0x7CA32214, text, sizeof text);
    std::printf("%s: %s\n", text, modelled ? "modelled" : "not modelled");
    return std::strcmp(text, "add rD=r5 rA=r3 rB=r4") == 0 && modelled ? 0 : 1;
}
