// Compiles the `shader` section with the HLSL front end of a real compiler and
// validates the SPIR-V it makes. The build passes the tools' paths (empty when
// it found none) and whether this host must have them.
#pragma once

#include "latte/shadir/hlsl_generator.h"

#include "test-support/files.h"
#include "test-support/run_program.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace latte::shadir::test
{

inline constexpr bool shaderToolsRequired = SHADER_TOOLS_REQUIRED;

// Empty when both tools are there, else what is missing.
inline std::string missingShaderTools()
{
    const std::string glslang = GLSLANG_VALIDATOR;
    const std::string spirvVal = SPIRV_VAL;
    if (glslang.empty() || spirvVal.empty())
    {
        return "glslangValidator and spirv-val (Debian's glslang-tools and spirv-tools) are not installed";
    }
    return {};
}

// Skips a test where the tools are missing, and fails it instead where the
// build says this host must have them.
#define SKIP_WITHOUT_SHADER_TOOLS()                                                                                    \
    do                                                                                                                 \
    {                                                                                                                  \
        const std::string missing = ::latte::shadir::test::missingShaderTools();                                       \
        if (!missing.empty())                                                                                          \
        {                                                                                                              \
            if (::latte::shadir::test::shaderToolsRequired)                                                            \
            {                                                                                                          \
                FAIL() << missing;                                                                                     \
            }                                                                                                          \
            GTEST_SKIP() << missing << "; the shaders are not compiled";                                               \
        }                                                                                                              \
    } while (false)

// Compiles `hlsl` as a shader of `stage` in `dir` under `name`. Empty when it
// compiled and its SPIR-V is valid, else the tools' messages.
inline std::string compileErrors(const std::filesystem::path& dir, const std::string& name, const std::string& hlsl,
                                 ShaderStage stage)
{
    const std::filesystem::path source = dir / (name + ".hlsl");
    const std::filesystem::path binary = dir / (name + ".spv");
    if (!testsupport::writeFile(source, hlsl))
    {
        return "cannot write " + source.string();
    }
    const testsupport::ProgramRun compiled =
        testsupport::runProgram({GLSLANG_VALIDATOR, "-D", "-V", "-S", stage == ShaderStage::Vertex ? "vert" : "frag",
                                 "-e", "main", "-o", binary.string(), source.string()},
                                {.mergeErrors = true});
    if (compiled.status != 0)
    {
        return "glslangValidator: " + compiled.out;
    }
    const testsupport::ProgramRun validated =
        testsupport::runProgram({SPIRV_VAL, binary.string()}, {.mergeErrors = true});
    if (validated.status != 0)
    {
        return "spirv-val: " + validated.out;
    }
    std::filesystem::remove(source);
    std::filesystem::remove(binary);
    return {};
}

} // namespace latte::shadir::test
