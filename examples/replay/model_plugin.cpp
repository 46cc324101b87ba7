// The model behind a C interface, as an emulator would load a CPU core from
// a plug-in: a shared object with the library linked in.
#include "cpu_model.h"

#include <console-probe/decode_word.h>

#include <cstdint>
#include <cstring>
#include <string>

extern "C"
{

    // The instruction's text into out (at most size bytes, ended by a zero), and
    // whether the model computes it.
    __attribute__((visibility("default"))) bool replayModelDescribe(uint32_t word, char* out, std::size_t size)
    {
        const std::string text = cpuprobe::instructionText(word);
        if (size != 0)
        {
            const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
            std::memcpy(out, text.data(), length);
            out[length] = '\0';
        }
        return runModel(word, cpuprobe::RegisterState{}).has_value();
    }
}
