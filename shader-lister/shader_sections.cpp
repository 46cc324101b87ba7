// The sections of one shader block, each under a banner of 46 characters.
#include "shader-lister/shader_sections.h"

#include "latte/disassembler.h"
#include "latte/shadir/builder.h"
#include "latte/shadir/hlsl_generator.h"
#include "latte/shadir/listing.h"
#include "latte/shadir/shader.h"

#include <string>

namespace shader_lister
{
namespace
{

constexpr std::string_view dashLine = "----------------------------------------------";

void writeBanner(std::FILE* out, std::string_view title)
{
    writeLine(out, dashLine);
    writeLine(out, title);
    writeLine(out, dashLine);
}

void writeText(std::FILE* out, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace

void writeLine(std::FILE* out, std::string_view text)
{
    writeText(out, text);
    std::fputc('\n', out);
    std::fflush(out);
}

void printShaderSections(const uint8_t* program, size_t size, std::FILE* out)
{
    const std::string disassembly = latte::disassembleProgram(program, size);
    writeBanner(out, "                  Disassembly                 ");
    writeText(out, disassembly);
    writeLine(out, "");
    writeLine(out, "");

    latte::shadir::Shader shader;
    latte::shadir::buildShader(program, size, shader);
    writeBanner(out, "                    Blocks                    ");
    latte::shadir::printBlocks(shader.blocks, out);
    writeLine(out, "");

    // One buffer for every block of the run, so that it grows once rather than
    // for every shader.
    static fmt::memory_buffer hlsl;
    hlsl.clear();
    latte::shadir::generateHlsl(shader, hlsl);
    writeBanner(out, "                     HLSL                     ");
    writeText(out, std::string_view(hlsl.data(), hlsl.size()));
    writeLine(out, "");
    writeLine(out, "");
}

} // namespace shader_lister
