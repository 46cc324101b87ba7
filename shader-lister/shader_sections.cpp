// The sections of one shader block, each under a banner of 46 characters.
#include "shader-lister/shader_sections.h"

#include "latte/decoded.h"
#include "latte/disassembler.h"
#include "latte/shadir/builder.h"
#include "latte/shadir/hlsl_generator.h"
#include "latte/shadir/listing.h"
#include "latte/shadir/shader.h"

namespace shader_lister
{
namespace
{

// Prints one program as a series of optional sections into a text sink. The program is decoded
// first, and the disassembly is written from that decoded form. The IR is then built from the same
// decoded form, but only if a section that reads it was chosen, and those sections share the one
// result.
constexpr std::string_view dashLine = "----------------------------------------------";

// Titles arrive already padded to the width of the dashes, as in 20 spaces, "Blocks" and 20 more
// for 46; nothing is centred here.
void writeBanner(text::TextSink& out, std::string_view title)
{
    writeLine(out, dashLine);
    writeLine(out, title);
    writeLine(out, dashLine);
}

} // namespace

void writeLine(text::TextSink& out, std::string_view text)
{
    out.append(text);
    out.push_back('\n');
}

void printShaderSections(const uint8_t* program, size_t size, text::TextSink& out, const Sections& sections,
                         latte::shadir::ShaderStage stage)
{
    // Decoded once for every section. The decoded program and the IR stay
    // from one program to the next, so that their lists keep their capacity.
    thread_local latte::DecodedProgram decoded;
    thread_local latte::shadir::Shader shader;
    latte::decodeProgram(program, size, decoded);
    if (sections.disassembly)
    {
        writeBanner(out, "                  Disassembly                 ");
        if (sections.words)
        {
            latte::disassembleProgramWords(decoded, program, size, out);
        }
        else
        {
            latte::disassembleProgram(decoded, out);
        }
        writeLine(out, "");
        writeLine(out, "");
    }
    // A run that wants only the disassembly ends here and skips the cost of building the IR.
    // `words` is not tested, as it only changes the form of the disassembly.
    if (!sections.blocks && !sections.hlsl && !sections.shader)
    {
        return;
    }

    latte::shadir::buildShader(decoded, shader);
    if (sections.blocks)
    {
        writeBanner(out, "                    Blocks                    ");
        latte::shadir::printBlocks(shader.blocks, out);
        writeLine(out, "");
    }
    if (sections.hlsl)
    {
        writeBanner(out, "                     HLSL                     ");
        latte::shadir::generateHlsl(shader, out);
        writeLine(out, "");
        writeLine(out, "");
    }
    if (sections.shader)
    {
        writeBanner(out, "                    Shader                    ");
        // Unlike the sections above, this one needs the stage, so `stage` has no effect unless
        // `shader` is set.
        latte::shadir::generateHlslShader(shader, stage, out);
        writeLine(out, "");
    }
}

} // namespace shader_lister
