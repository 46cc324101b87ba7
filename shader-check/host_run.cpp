/*
 * Runs a shader's LLVM IR on the CPU. hostIr rewrites the IR text so that its entry point,
 * intrinsics and constant buffers use the C symbols defined here, and runHost loads the shared
 * object built from it and calls hc_main lane by lane. The shader returns nothing: exports and
 * kills arrive through callbacks that write to the global `lane`, which runHost aims at the right
 * output lines before each call. The hc_ names and array sizes here must therefore match the text
 * hostIr produces, and only one run can be in progress at a time.
 */
#include "shader-check/host_run.h"

#include "shader-check/known_functions.h"
#include "shader-check/layout.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fmt/format.h>
#include <numbers>
#include <regex>
#include <xmmintrin.h>

// The host's <4 x float>, as the IR passes it.
typedef float V4 __attribute__((vector_size(16)));

namespace
{

// The lane being run: its exports and whether it was killed.
struct Lane
{
    // Points into the buffer passed to runHost and owns nothing; exports land in their final place
    // without a copy.
    uint32_t* exports = nullptr; // laneLines lines of 4 words
    // Bit n is set once slot n has been exported.
    uint64_t written = 0;
    bool killed = false;
};
// Global because the functions the IR calls have no parameter that could carry the lane.
Lane lane;

// The hardware's units, as llc-14 uses them.
float recipIeee(float x)
{
    return 1.0f / x;
}

// Worked out in double and rounded to float once at the end. A zero gives an infinity with the
// zero's sign, and a negative number gives NaN.
float recipSqrtIeee(float x)
{
    return static_cast<float>(1.0 / std::sqrt(static_cast<double>(x)));
}

// SIN and COS take revolutions.
float sinRevolutions(float t)
{
    // A quarter turn, t = 0.25, gives 1.
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(t)));
}

float cosRevolutions(float t)
{
    return static_cast<float>(std::cos(2.0 * std::numbers::pi * static_cast<double>(t)));
}

// The multiplies that are not _IEEE give 0 when either factor is 0.
float mulDx9(float a, float b)
{
    // So 0 * inf is 0 where IEEE gives NaN, and the zero is positive whatever the signs of the
    // factors.
    return (a == 0.0f || b == 0.0f) ? 0.0f : a * b;
}

// llc-14 reduces the angle to revolutions in -0.5..0.5:
// FRACT(x * (1 / 2pi) + 0.5) - 0.5, then SIN or COS.
float revolutions(float x)
{
    const float inverse2Pi = std::bit_cast<float>(0x3E22F983u);
    const float scaled = x * inverse2Pi + 0.5f;
    // floor rounds down, so the fraction is right for negative angles too. Three quarters of a
    // turn gives 1.25, fraction 0.25, result -0.25; minus three quarters gives -0.25, fraction
    // 0.75, result 0.25.
    return (scaled - std::floor(scaled)) + -0.5f;
}

} // namespace

// C linkage keeps the names unmangled, so that the @hc_ symbols in the rewritten IR resolve to
// these definitions when the shared object is loaded.
extern "C"
{

// The constant buffers 0 to 15, address spaces 8 to 23.
#define SHADER_CHECK_BUFFER(n) alignas(16) unsigned char hc_cb##n[shader_check::constantLines * 16];
    // The number is the address space, so constant buffer b is hc_cb(b + 8). Each array has 256 *
    // 16 = 4096 bytes, the size hostIr writes into its declarations.
    SHADER_CHECK_BUFFER(8)
    SHADER_CHECK_BUFFER(9)
    SHADER_CHECK_BUFFER(10)
    SHADER_CHECK_BUFFER(11)
    SHADER_CHECK_BUFFER(12)
    SHADER_CHECK_BUFFER(13)
    SHADER_CHECK_BUFFER(14)
    SHADER_CHECK_BUFFER(15)
    SHADER_CHECK_BUFFER(16)
    SHADER_CHECK_BUFFER(17)
    SHADER_CHECK_BUFFER(18)
    SHADER_CHECK_BUFFER(19)
    SHADER_CHECK_BUFFER(20)
    SHADER_CHECK_BUFFER(21)
    SHADER_CHECK_BUFFER(22)
    SHADER_CHECK_BUFFER(23)
#undef SHADER_CHECK_BUFFER

    float hc_sin(float x)
    {
        return sinRevolutions(revolutions(x));
    }

    float hc_cos(float x)
    {
        return cosRevolutions(revolutions(x));
    }

    float hc_exp2(float x)
    {
        return std::exp2(x);
    }

    float hc_log2(float x)
    {
        return std::log2(x);
    }

    // RECIP_IEEE(RECIPSQRT_IEEE(x)).
    float hc_sqrt(float x)
    {
        // Two rounded steps, so the last bit can differ from std::sqrt. Zero still works: the
        // inner step gives infinity and its reciprocal is 0.
        return recipIeee(recipSqrtIeee(x));
    }

    // a * RECIP_IEEE(b), with MUL_IEEE.
    float hc_fdiv(float a, float b)
    {
        // Rounds twice, unlike a true division. With denormals flushed, a divisor of 2^127 has a
        // reciprocal of 0, so even 2^127 / 2^127 gives 0.
        return a * recipIeee(b);
    }

    // EXP_IEEE(MUL(LOG_IEEE(x), y)), with the multiply that gives 0 for 0 * inf.
    float hc_pow(float x, float y)
    {
        // pow(0, 0) is exp2(0) = 1, because the multiply turns -inf * 0 into 0. A negative x with
        // a nonzero y gives NaN, even for a whole y where std::pow would give a number.
        return std::exp2(mulDx9(std::log2(x), y));
    }

    float hc_r600_recipsqrt_ieee(float x)
    {
        return recipSqrtIeee(x);
    }

    // Infinities are clamped to the largest finite value.
    float hc_r600_recipsqrt_clamped(float x)
    {
        const float r = recipSqrtIeee(x);
        // copysign keeps the sign, so -0 gives -FLT_MAX. NaN passes through unchanged.
        return std::isinf(r) ? std::copysign(FLT_MAX, r) : r;
    }

    // DOT4: the products with the multiply that is not _IEEE, summed in order.
    float hc_r600_dot4(V4 a, V4 b)
    {
        // The order is part of the result, as float addition is not associative: products 1e8, 1,
        // -1e8 and 0 sum to 0 here, while adding the 1 last would give 1.
        float sum = mulDx9(a[0], b[0]);
        for (int i = 1; i < 4; ++i)
        {
            sum += mulDx9(a[i], b[i]);
        }
        return sum;
    }

    // CUBE: (t, s, 2 * major axis, face) of the direction, by the major axis.
    V4 hc_r600_cube(V4 v)
    {
        const float x = v[0];
        const float y = v[1];
        const float z = v[2];
        V4 r{};
        // On a tie z goes before y and y before x, so (1, 1, 1) lands on face 4. For (1, 2, -3), z
        // is the major axis and negative, which gives (-2, -1, -6, 5).
        if (std::fabs(z) >= std::fabs(x) && std::fabs(z) >= std::fabs(y))
        {
            r = V4{-y, z < 0.0f ? -x : x, 2.0f * z, z < 0.0f ? 5.0f : 4.0f};
        }
        else if (std::fabs(y) >= std::fabs(x))
        {
            r = V4{y < 0.0f ? -z : z, x, 2.0f * y, y < 0.0f ? 3.0f : 2.0f};
        }
        else
        {
            r = V4{-y, x < 0.0f ? z : -z, 2.0f * x, x < 0.0f ? 1.0f : 0.0f};
        }
        return r;
    }

    // KILLGT 0, x.
    void hc_r600_kill(float x)
    {
        // Strictly below zero: 0, -0 and NaN leave the lane alive. The lane is only marked; the
        // shader runs on and later exports are still stored.
        if (0.0f > x)
        {
            lane.killed = true;
        }
    }

    // The unnamed parameters do not affect a 2D texel, but they hold their places in the argument
    // list that the IR's call passes. A normalised 0.5 is texel 8, and with an offset of -9 it
    // wraps from -1 to 15.
    V4 hc_r600_tex(V4 c, int32_t offsetX, int32_t offsetY, int32_t, int32_t texture, int32_t sampler, int32_t normalX,
                   int32_t normalY, int32_t, int32_t)
    {
        const auto value = shader_check::texel(static_cast<uint32_t>(texture), static_cast<uint32_t>(sampler),
                                               shader_check::texelCoordinate(c[0], normalX != 0, offsetX),
                                               shader_check::texelCoordinate(c[1], normalY != 0, offsetY));
        return V4{value[0], value[1], value[2], value[3]};
    }

    // The reference is the coordinate's w.
    V4 hc_r600_texc(V4 c, int32_t offsetX, int32_t offsetY, int32_t offsetZ, int32_t texture, int32_t sampler,
                    int32_t normalX, int32_t normalY, int32_t normalZ, int32_t normalW)
    {
        // Same fetch as hc_r600_tex; the outcome of the comparison is then copied to all four
        // components.
        const V4 t = hc_r600_tex(c, offsetX, offsetY, offsetZ, texture, sampler, normalX, normalY, normalZ, normalW);
        const float r = shader_check::compareTexel({t[0], t[1], t[2], t[3]}, c[3]);
        return V4{r, r, r, r};
    }

    // Type 0 pixel, 1 position (array base 60 up), 2 parameter.
    void hc_r600_store_swizzle(V4 v, int32_t base, int32_t type)
    {
        // Position base 61 becomes index 1 and so slot 9. A position base below 60 wraps to a huge
        // unsigned index, for which exportSlot finds no slot.
        const uint32_t index = static_cast<uint32_t>(type == 1 ? base - 60 : base);
        const uint32_t slot = shader_check::exportSlot(static_cast<uint32_t>(type), index);
        // Slot number exportSlots is the lane's flags line, so an export without a slot must not
        // be stored.
        if (slot == shader_check::exportSlots)
        {
            return;
        }
        // Copies the raw bits of one line; a second export to the same slot overwrites the first.
        std::memcpy(lane.exports + size_t{4} * slot, &v, 16);
        lane.written |= uint64_t{1} << slot;
    }

} // extern "C"

namespace shader_check
{

std::string hostIr(const std::string& ir)
{
    std::string text =
        std::regex_replace(ir, std::regex(R"(define amdgpu_(ps|vs) void @main\()"), "define void @hc_main(");
    // runHost calls the entry point as a plain function of three vectors, so the arguments must
    // not keep a register attribute.
    text = std::regex_replace(text, std::regex(" inreg"), "");
    // @llvm.r600.store.swizzle becomes @hc_r600_store_swizzle.
    std::string renamed;
    // A loop rather than regex_replace, because the dots inside each matched name have to become
    // underscores. The iterators stay valid since `text` is not changed until the loop is over.
    std::smatch match;
    const std::regex intrinsic(R"(@llvm\.r600\.([a-z0-9.]+))");
    auto begin = text.cbegin();
    while (std::regex_search(begin, text.cend(), match, intrinsic))
    {
        renamed.append(begin, match[0].first);
        std::string name = match[1].str();
        std::replace(name.begin(), name.end(), '.', '_');
        renamed += "@hc_r600_" + name;
        begin = match[0].second;
    }
    renamed.append(begin, text.cend());
    text = renamed;
    // Declarations are renamed along with the calls, so the new names are declared without further
    // work.
    for (const char* name : {"sin", "cos", "exp2", "log2", "sqrt", "pow"})
    {
        text =
            std::regex_replace(text, std::regex(fmt::format(R"(@llvm\.{}\.f32\b)", name)), fmt::format("@hc_{}", name));
    }
    // "%3 = fdiv float %1, %2" becomes "%3 = call float @hc_fdiv(float %1, float %2)".
    text = std::regex_replace(text, std::regex(R"(= fdiv float ([^,]+), (\S+))"),
                              "= call float @hc_fdiv(float $1, float $2)");
    // A null pointer in address space 8 to 23 means the start of a constant buffer. This must run
    // before the next step, which deletes the numbers that tell the buffers apart.
    text = std::regex_replace(text, std::regex(R"(<4 x float> addrspace\((\d+)\)\* null)"),
                              "<4 x float>* bitcast ([4096 x i8]* @hc_cb$1 to <4 x float>*)");
    text = std::regex_replace(text, std::regex(R"( addrspace\(\d+\))"), "");
    // The declarations of the renamed functions stay; fdiv's is added.
    text += "declare float @hc_fdiv(float, float)\n";
    for (uint32_t space = 8; space < 8 + constantBuffers; ++space)
    {
        text += fmt::format("@hc_cb{} = external global [4096 x i8]\n", space);
    }
    return text;
}

// `buffer` must hold at least bufferLines lines of four words; its size is not checked. Slots that
// a lane does not export keep their old contents, so the mask in the flags line tells which ones
// count.
bool runHost(const std::string& library, std::vector<uint32_t>& buffer, std::string& error)
{
    // RTLD_NOW makes an unresolved hc_ symbol fail here with a message instead of in the middle of
    // a run.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = fmt::format("cannot load {}: {}", library, dlerror());
        return false;
    }
    using Main = void (*)(V4, V4, V4);
    // Main and the call below spell out three vectors, so a change of inputVectors has to change
    // both.
    static_assert(inputVectors == 3);
    auto* main = reinterpret_cast<Main>(dlsym(handle, "hc_main"));
    if (main == nullptr)
    {
        error = fmt::format("{} has no hc_main", library);
        dlclose(handle);
        return false;
    }
    // In order of buffer number, starting with address space 8.
    unsigned char* banks[] = {hc_cb8,  hc_cb9,  hc_cb10, hc_cb11, hc_cb12, hc_cb13, hc_cb14, hc_cb15,
                              hc_cb16, hc_cb17, hc_cb18, hc_cb19, hc_cb20, hc_cb21, hc_cb22, hc_cb23};
    for (uint32_t b = 0; b < constantBuffers; ++b)
    {
        std::memcpy(banks[b], buffer.data() + size_t{4} * b * constantLines, size_t{16} * constantLines);
    }
    // This GPU flushes denormal inputs and results to zero.
    const unsigned int csr = _mm_getcsr();
    // 0x8000 flushes denormal results and 0x0040 reads denormal inputs as zero. The setting
    // belongs to the thread, so the caller's value is put back after the last lane.
    _mm_setcsr(csr | 0x8040u);
    for (uint32_t l = 0; l < lanes; ++l)
    {
        V4 in[inputVectors];
        std::memcpy(in, buffer.data() + size_t{4} * (inputLine + l * inputVectors), sizeof in);
        // A fresh Lane each time, so that no kill or mask bit carries over from the lane before.
        lane = Lane{buffer.data() + size_t{4} * (outputLine + l * laneLines), 0, false};
        main(in[0], in[1], in[2]);
        uint32_t* flags = lane.exports + size_t{4} * exportSlots;
        flags[0] = lane.killed ? 1 : 0;
        // The host has no loop bound to hit, so this flag stays 0.
        flags[1] = 0;
        flags[2] = static_cast<uint32_t>(lane.written);
        flags[3] = static_cast<uint32_t>(lane.written >> 32);
    }
    _mm_setcsr(csr);
    dlclose(handle);
    return true;
}

} // namespace shader_check
