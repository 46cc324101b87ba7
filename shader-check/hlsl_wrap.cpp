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

// The same computation as known_functions.h, in HLSL, and the names the
// rewritten section calls.
constexpr const char* prelude = R"(// The check's buffer: constants, a zero word, inputs, exports.
[[vk::binding(0, 0)]] RWStructuredBuffer<uint4> hc_buffer;
static uint hc_zero;
static uint hc_killed;
static uint hc_hung;
static uint hc_steps;

float hc_exp2(float x)
{
    return exp2(asfloat(asuint(x) ^ hc_zero));
}

void hc_kill()
{
    hc_killed = 1u;
}

bool hc_loop()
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

float4 hc_fetch(uint t, uint s, float4 c, int3 offset, uint4 normalised)
{
    return hc_texel(t, s, hc_texelCoordinate(c.x, normalised.x != 0u, offset.x),
                    hc_texelCoordinate(c.y, normalised.y != 0u, offset.y));
}

float hc_compare(float4 texel, float reference)
{
    return reference <= texel.x ? 1.0f : 0.0f;
}

// The forms the section writes today: no offsets, normalised coordinates.
float4 hc_Sample(uint t, uint s, float2 c)
{
    return hc_fetch(t, s, float4(c, 0.0f, 0.0f), int3(0, 0, 0), uint4(1u, 1u, 1u, 1u));
}

float4 hc_SampleLevel(uint t, uint s, float2 c, float level)
{
    return hc_Sample(t, s, c);
}

float hc_SampleCmp(uint t, uint s, float2 c, float reference)
{
    return hc_compare(hc_Sample(t, s, c), reference);
}

float hc_SampleCmpLevelZero(uint t, uint s, float2 c, float reference)
{
    return hc_SampleCmp(t, s, c, reference);
}

)";

// Flow instructions that the section's structure carries: their
// "Unimplemented" lines are not untranslated work.
const std::set<std::string>& structuralFlow()
{
    static const std::set<std::string> names = {"NOP",
                                                "PUSH",
                                                "PUSH_ELSE",
                                                "ELSE",
                                                "POP",
                                                "POP_JUMP",
                                                "POP_PUSH",
                                                "JUMP",
                                                "LOOP_START",
                                                "LOOP_START_DX10",
                                                "LOOP_START_NO_AL",
                                                "LOOP_END",
                                                "POP_PUSH_ELSE"};
    return names;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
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
    enum class Where
    {
        Top,
        Input,
        Output,
        Cbuffer
    } where = Where::Top;
    static const std::regex banner(R"(^-+$|^ +Shader *$)");
    static const std::regex inputField(R"(^\s+float4 R(\d+) : TEXCOORD\d+;$)");
    static const std::regex outputField(R"(^\s+float4 (\w+) : \w+;$)");
    static const std::regex resource(R"(^(Texture2D|SamplerState|SamplerComparisonState) )");
    static const std::regex unimplemented(R"((?://|/\*) Unimplemented (\w+))");
    static const std::regex entry(R"(^(Output|void) main\()");
    std::smatch match;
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
        case Where::Cbuffer:
            // The section's constant buffers are the check's buffer.
            where = line == "};" ? Where::Top : where;
            continue;
        case Where::Top:
            if (line.starts_with("cbuffer "))
            {
                where = Where::Cbuffer;
                continue;
            }
            if (std::regex_search(line, resource))
            {
                continue;
            }
            where = line == "struct Input" ? Where::Input : line == "struct Output" ? Where::Output : where;
            break;
        }
        if (std::regex_search(line, match, unimplemented) && structuralFlow().count(match[1]) == 0)
        {
            wrapped.untranslated.push_back(match[1]);
        }
        line = std::regex_replace(line, entry, "$1 hc_shader(");
        body += line;
        body += '\n';
    }

    body = std::regex_replace(body, std::regex(R"(static uint4 (R\[|PV;|PVo;))"), "static precise uint4 $1");
    body = std::regex_replace(body, std::regex(R"(static uint (PS;|PSo;))"), "static precise uint $1");
    // Today's constant banks name no buffer: bank 0 is read as buffer 0
    // lines 0-31 and bank 1 as buffer 0 lines 32-63, the constant file as
    // buffer 0.
    body = replaceAll(body, "KcackeBank0[", "hc_buffer[0 + ");
    body = replaceAll(body, "KcackeBank1[", "hc_buffer[32 + ");
    body = std::regex_replace(body, std::regex(R"(\bC\[)"), "hc_buffer[0 + ");
    body = std::regex_replace(
        body,
        std::regex(R"(g_texture(\d+)\.(Sample|SampleLevel|SampleCmp|SampleCmpLevelZero)\(g_sampler(?:Cmp)?(\d+), )"),
        "hc_$2($1u, $3u, ");
    body = replaceAll(body, "while (true) {", "while (hc_loop()) {");
    body = std::regex_replace(body, std::regex(R"((^|[^0-9.])0\.000000f)"), "$1asfloat(hc_zero)");
    body = std::regex_replace(body, std::regex(R"(\bexp2\()"), "hc_exp2(");

    std::string text = replaceAll(prelude, "{LOOP_BOUND}", std::to_string(loopBound));
    text += body;
    text += fmt::format("\n[numthreads({}, 1, 1)]\nvoid hc_main(uint3 id : SV_DispatchThreadID)\n{{\n", lanesPerGroup);
    text += "    uint lane = id.x;\n";
    text += fmt::format("    hc_zero = hc_buffer[{}].x;\n", zeroLine);
    text += "    hc_killed = 0u;\n    hc_hung = 0u;\n    hc_steps = 0u;\n";
    const bool hasInput = section.find("struct Input") != std::string::npos;
    if (hasInput)
    {
        text += "    Input input;\n";
        for (const uint32_t r : wrapped.inputRegisters)
        {
            if (r < inputVectors)
            {
                text += fmt::format("    input.R{} = asfloat(hc_buffer[{} + lane * {} + {}]);\n", r, inputLine,
                                    inputVectors, r);
            }
            else
            {
                // No input fills it: a NaN that no source program makes.
                text += fmt::format(
                    "    input.R{} = asfloat(uint4(0x7FBADBADu, 0x7FBADBADu, 0x7FBADBADu, 0x7FBADBADu));\n", r);
            }
        }
    }
    const std::string laneBase = fmt::format("{} + lane * {}", outputLine, laneLines);
    const bool hasOutput = section.find("struct Output") != std::string::npos;
    text += fmt::format("    {}hc_shader({});\n", hasOutput ? "Output o = " : "", hasInput ? "input" : "");
    uint64_t written = 0;
    for (const std::string& field : outputs)
    {
        const uint32_t slot = slotOfField(field);
        if (slot == exportSlots)
        {
            continue;
        }
        written |= uint64_t{1} << slot;
        text += fmt::format("    hc_buffer[{} + {}] = asuint(o.{});\n", laneBase, slot, field);
    }
    text += fmt::format("    hc_buffer[{} + {}] = uint4(hc_killed, hc_hung, {}u, {}u);\n}}\n", laneBase, exportSlots,
                        static_cast<uint32_t>(written), static_cast<uint32_t>(written >> 32));
    if (!hasOutput && hasInput && wrapped.inputRegisters.empty())
    {
        wrapped.error = "the section's Input struct lists no register";
    }
    wrapped.hlsl = text;
    return wrapped;
}

} // namespace shader_check
