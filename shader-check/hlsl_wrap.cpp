/*
 * Builds the text of a compute shader around a translated shader section: a fixed prelude with the
 * hooks, the section's lines with some expressions rewritten, and a generated hc_main.
 * wrapShaderSection walks the section line by line, noting input registers, output fields and
 * untranslated instructions, then rewrites the collected body and appends an entry point shaped by
 * those notes. The hooks and the entry point share the static hc_ globals, which hc_main sets
 * before it calls shaderBody and stores afterwards. Line numbers come from layout.h, which the
 * host side uses too, so both find a lane's data in the same place.
 */
#include "shader-check/hlsl_wrap.h"

#include "shader-check/layout.h"

#include <fmt/format.h>
#include <regex>
#include <set>
#include <sstream>

namespace shader_check
{
namespace
{

// The same computation as known_functions.h, in HLSL, and the hooks the
// section calls.
constexpr const char* prelude = R"(#define LATTE_HOOKS
// The check's buffer: constants, a zero word, inputs, exports.
[[vk::binding(0, 0)]] RWStructuredBuffer<uint4> hc_buffer;
static uint hc_zero;
static uint hc_killed;
static uint hc_hung;
static uint hc_steps;

float hc_exp2(float x)
{
    return exp2(asfloat(asuint(x) ^ hc_zero));
}

void latteKill()
{
    hc_killed = 1u;
}

void latteUntranslated()
{
}

bool latteUntranslatedCondition()
{
    return false;
}

bool latteLoop()
{
    hc_steps += 1u;
    if (hc_steps > {LOOP_BOUND}u)
    {
        hc_hung = 1u;
        return false;
    }
    return true;
}

uint hc_texelCoordinate(float u, bool normalised, int offset)
{
    float s = normalised ? u * 16.0f : u;
    s = (s >= -1048576.0f && s <= 1048576.0f) ? s : 0.0f;
    return uint(int(floor(s)) + offset) & 15u;
}

float4 hc_texel(uint t, uint s, uint i, uint j)
{
    uint h = (t * 0x9E3779B1u) ^ (s * 0x85EBCA77u) ^ (i * 0xC2B2AE3Du) ^ (j * 0x27D4EB2Fu);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return float4(uint4(h, h >> 8, h >> 16, h >> 24) & 255u) / 64.0f - 2.0f;
}

float4 latteSample(uint t, uint s, float4 c, int3 offset, uint4 normalised)
{
    return hc_texel(t, s, hc_texelCoordinate(c.x, normalised.x != 0u, offset.x),
                    hc_texelCoordinate(c.y, normalised.y != 0u, offset.y));
}

float4 latteSampleLevelZero(uint t, uint s, float4 c, int3 offset, uint4 normalised)
{
    return latteSample(t, s, c, offset, normalised);
}

// The reference is the fourth selected coordinate.
float latteSampleCompare(uint t, uint s, float4 c, int3 offset, uint4 normalised)
{
    return c.w <= latteSample(t, s, c, offset, normalised).x ? 1.0f : asfloat(hc_zero);
}

float latteSampleCompareLevelZero(uint t, uint s, float4 c, int3 offset, uint4 normalised)
{
    return latteSampleCompare(t, s, c, offset, normalised);
}

// Buffer b is constant buffer b, in 16-byte lines.
uint4 latteFetchVertex(uint b, uint index, uint offset, uint format)
{
    return hc_buffer[(b % {BUFFERS}u) * {LINES}u + ((index + offset / 16u) % {LINES}u)];
}

)";

// `from` must not be empty, or the search would find it again at once after every insertion and
// never end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text. "float(asint(" is replaced by a text that
    // starts with itself, so resuming at the same place would loop for ever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The export slot of an Output field such as "color0" or "param12".
uint32_t slotOfField(const std::string& field)
{
    static const std::regex form(R"((color|position|param)(\d+))");
    std::smatch match;
    // The whole name has to match. "param12" gives type 2 and index 12, so slot 8 + 4 + 12 = 24;
    // "color9" matches too, but exportSlot finds no slot for it.
    if (!std::regex_match(field, match, form))
    {
        return exportSlots;
    }
    const uint32_t type = match[1] == "color" ? 0 : match[1] == "position" ? 1 : 2;
    return exportSlot(type, static_cast<uint32_t>(std::stoul(match[2])));
}

} // namespace

WrappedShader wrapShaderSection(const std::string& section)
{
    WrappedShader wrapped;
    std::istringstream lines(section);
    std::string line;
    std::string body;
    std::vector<std::string> outputs;
    // Which struct the current line belongs to; field patterns are tried only inside the struct
    // they describe.
    enum class Where
    {
        Top,
        Input,
        Output,
    } where = Where::Top;
    // Rules of dashes and the heading between them are not HLSL, so they are left out of the body.
    static const std::regex banner(R"(^-+$|^ +Shader *$)");
    // The register number is taken from the R name, not from the TEXCOORD semantic.
    static const std::regex inputField(R"(^\s+float4 R(\d+) : TEXCOORD\d+;$)");
    static const std::regex outputField(R"(^\s+float4 (\w+) : \w+;$)");
    // The instruction's name stands in the comment that follows the hook call, in either comment
    // style.
    static const std::regex untranslated(R"(latteUntranslated(?:Condition)?\(\)[; ]*(?://|/\*) Unimplemented (\w+))");
    std::smatch match;
    bool hasInput = false;
    bool hasOutput = false;
    while (std::getline(lines, line))
    {
        if (std::regex_match(line, banner))
        {
            continue;
        }
        switch (where)
        {
        case Where::Input:
            if (std::regex_match(line, match, inputField))
            {
                wrapped.inputRegisters.push_back(static_cast<uint32_t>(std::stoul(match[1])));
            }
            where = line == "};" ? Where::Top : where;
            break;
        case Where::Output:
            if (std::regex_match(line, match, outputField))
            {
                outputs.push_back(match[1]);
            }
            where = line == "};" ? Where::Top : where;
            break;
        case Where::Top:
            // The header must be exactly this text, with its brace on a later line, for the
            // struct's fields to be noted.
            hasInput = hasInput || line == "struct Input";
            hasOutput = hasOutput || line == "struct Output";
            where = line == "struct Input" ? Where::Input : line == "struct Output" ? Where::Output : where;
            break;
        }
        // An iterator rather than a single search, as one line can hold several such calls.
        for (auto at = std::sregex_iterator(line.begin(), line.end(), untranslated); at != std::sregex_iterator(); ++at)
        {
            wrapped.untranslated.push_back((*at)[1]);
        }
        // Struct lines are kept as well: the body needs the declarations that were read for their
        // fields.
        body += line;
        body += '\n';
    }

    // The section's constant buffers are lines of the check's buffer.
    body = std::regex_replace(body, std::regex(R"(\bCB(\d+)\[)"),
                              "hc_buffer[$1 * " + std::to_string(constantLines) + " + ");
    // Only the name and opening bracket are replaced; the section's own index and closing bracket
    // finish the expression. C[7] becomes hc_buffer[0 + 7], a line of constant buffer 0.
    body = std::regex_replace(body, std::regex(R"(\bC\[)"), "hc_buffer[0 + ");
    // The character before the literal is captured and put back, and it may not be a digit or a
    // point, so that 10.000000f stays whole.
    body = std::regex_replace(body, std::regex(R"((^|[^0-9.])0\.000000f)"), "$1asfloat(hc_zero)");
    // Only the body is rewritten, before the prelude is joined to it: the prelude's hc_exp2 must
    // go on calling the real exp2.
    body = std::regex_replace(body, std::regex(R"(\bexp2\()"), "hc_exp2(");
    // Mesa turns a product with a 1.0-or-0.0 select into a select of the
    // product, which loses the sign of a zero: the select's 0.0 is the zero
    // word too.
    body = replaceAll(body, "? 1.0f : 0.0f", "? 1.0f : asfloat(hc_zero)");
    // Mesa folds float(int(x)) into trunc(x), which keeps the sign of a zero
    // that the integer has lost: the integer goes through the zero word.
    body = replaceAll(body, "float(asint(", "float(asint(hc_zero) ^ asint(");
    // hc_zero is a uint, which suits this form. The signed form above wraps it in asint, since
    // mixing int with uint would make the value unsigned and turn -1 into about 4294967296.0.
    body = replaceAll(body, "float(asuint(", "float(hc_zero ^ asuint(");

    // The placeholders are filled by plain replacement because the HLSL is full of braces that fmt
    // would take for its own.
    std::string text = replaceAll(prelude, "{LOOP_BOUND}", std::to_string(loopBound));
    text = replaceAll(text, "{BUFFERS}", std::to_string(constantBuffers));
    text = replaceAll(text, "{LINES}", std::to_string(constantLines));
    text += body;
    // Thread ids run on across groups, so id.x is the lane number: the first thread of group 1 is
    // lane 64.
    text += fmt::format("\n[numthreads({}, 1, 1)]\nvoid hc_main(uint3 id : SV_DispatchThreadID)\n{{\n", lanesPerGroup);
    text += "    uint lane = id.x;\n";
    // Has to come before shaderBody, whose rewritten zeros and exp2 calls read it.
    text += fmt::format("    hc_zero = hc_buffer[{}].x;\n", zeroLine);
    text += "    hc_killed = 0u;\n    hc_hung = 0u;\n    hc_steps = 0u;\n";
    for (const uint32_t r : wrapped.inputRegisters)
    {
        if (r < inputVectors)
        {
            text += fmt::format("    R[{}] = hc_buffer[{} + lane * {} + {}];\n", r, inputLine, inputVectors, r);
        }
        else
        {
            // No input fills it: a NaN that no source program makes.
            text += fmt::format("    R[{}] = uint4(0x7FBADBADu, 0x7FBADBADu, 0x7FBADBADu, 0x7FBADBADu);\n", r);
        }
    }
    // Every listed field with a slot is stored below, even one the body leaves unset on some path,
    // so all start from zero. Without the struct there is no Output type to cast to.
    if (hasOutput)
    {
        text += "    result = (Output)0;\n";
    }
    text += "    shaderBody();\n";
    const std::string laneBase = fmt::format("{} + lane * {}", outputLine, laneLines);
    uint64_t written = 0;
    for (const std::string& field : outputs)
    {
        const uint32_t slot = slotOfField(field);
        if (slot == exportSlots)
        {
            continue;
        }
        // The mask is settled here from the declared fields and goes into the shader as two
        // literals. It needs 64 bits because there are 44 slots.
        written |= uint64_t{1} << slot;
        text += fmt::format("    hc_buffer[{} + {}] = asuint(result.{});\n", laneBase, slot, field);
    }
    text += fmt::format("    hc_buffer[{} + {}] = uint4(hc_killed, hc_hung, {}u, {}u);\n}}\n", laneBase, exportSlots,
                        static_cast<uint32_t>(written), static_cast<uint32_t>(written >> 32));
    if (hasInput && wrapped.inputRegisters.empty())
    {
        wrapped.error = "the section's Input struct lists no register";
    }
    // This message replaces the one above when both apply. The HLSL is filled in either way, so
    // callers have to look at `error` first.
    if (section.find("void shaderBody()") == std::string::npos)
    {
        wrapped.error = "the section has no shaderBody function";
    }
    wrapped.hlsl = text;
    return wrapped;
}

} // namespace shader_check
