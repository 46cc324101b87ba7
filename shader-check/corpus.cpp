// shader-check-corpus: writes the check's corpus, LLVM IR shaders that llc-14
// compiles for this GPU family, one NAME.ll and one NAME.meta per seed.
//
// Each program carries four float values through nested regions: straight
// arithmetic of every kind the section translates (and of the kinds it does
// not yet), if/else, loops counted from 0 with breaks and continues, texture
// samples and comparisons with offsets and unnormalised coordinates,
// constant-buffer reads of any buffer (fixed lines, and indexed ones, which
// become vertex fetches), kills, and at the end its exports.
//
// Rules that keep both sides of the check defined and comparable:
// - no undef, no operation whose result the IR leaves undefined: shift
//   amounts are masked, divisors are odd, float-to-integer conversions take
//   clamped values, indices are masked into their buffer;
// - a value that passes through an approximated operation (EXP, LOG, SIN,
//   COS, RSQ, RECIP, DOT) never decides a branch, a comparison, a conversion
//   to integer, a texture coordinate or a rounding: a difference within the
//   approximation's allowance must not grow into another path. Such values
//   are marked, and NAME.meta lists the export components they reach
//   ("approx SLOT MASK"), where the check allows the difference.
#include "shader-check/layout.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <string>

namespace
{

struct Value
{
    std::string name;
    bool approx = false;
};

class IrProgram
{
public:
    IrProgram(uint32_t seed, bool vertex) : random_(seed), vertex_(vertex) {}

    std::string text()
    {
        out_ = fmt::format("define {} void @main(<4 x float> inreg %reg0, <4 x float> inreg %reg1, <4 x float> inreg "
                           "%reg2) {{\nentry:\n",
                           vertex_ ? "amdgpu_vs" : "amdgpu_ps");
        current_ = "entry";
        for (int k = 0; k < 4; ++k)
        {
            acc_[size_t(k)] = input(k % 3, (k + 1) % 4);
        }
        const Value w = input(2, 3);
        const std::string magnitude = emit(fmt::format("call float @llvm.fabs.f32(float {})", w.name));
        const std::string clamped = emit(fmt::format("call float @llvm.minnum.f32(float {}, float 64.0)", magnitude));
        limit_ = emit(fmt::format("and i32 {}, 7", emit(fmt::format("fptosi float {} to i32", clamped))));
        const int regions = 2 + int(pick(4));
        for (int r = 0; r < regions; ++r)
        {
            region(0);
        }
        if (vertex_)
        {
            exportVector(60, 1);
            exportVector(0, 2);
            if (pick(2) == 0)
            {
                straight();
                exportVector(1, 2);
            }
        }
        else
        {
            exportVector(0, 0);
            if (pick(3) == 0)
            {
                straight();
                exportVector(1, 0);
            }
        }
        out_ += "  ret void\n}\n"
                "declare <4 x float> @llvm.r600.tex(<4 x float>, i32, i32, i32, i32, i32, i32, i32, i32, i32) "
                "readnone\n"
                "declare <4 x float> @llvm.r600.texc(<4 x float>, i32, i32, i32, i32, i32, i32, i32, i32, i32) "
                "readnone\n"
                "declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)\n"
                "declare void @llvm.r600.kill(float)\n"
                "declare float @llvm.r600.dot4(<4 x float>, <4 x float>)\n"
                "declare <4 x float> @llvm.r600.cube(<4 x float>)\n"
                "declare float @llvm.r600.recipsqrt.ieee(float)\n"
                "declare float @llvm.r600.recipsqrt.clamped(float)\n"
                "declare float @llvm.sqrt.f32(float)\ndeclare float @llvm.sin.f32(float)\n"
                "declare float @llvm.cos.f32(float)\ndeclare float @llvm.exp2.f32(float)\n"
                "declare float @llvm.log2.f32(float)\ndeclare float @llvm.pow.f32(float, float)\n"
                "declare float @llvm.floor.f32(float)\ndeclare float @llvm.ceil.f32(float)\n"
                "declare float @llvm.trunc.f32(float)\ndeclare float @llvm.rint.f32(float)\n"
                "declare float @llvm.fabs.f32(float)\ndeclare float @llvm.minnum.f32(float, float)\n"
                "declare float @llvm.maxnum.f32(float, float)\n"
                "declare float @llvm.fmuladd.f32(float, float, float)\n";
        return out_;
    }

    // "approx SLOT MASK" lines for the exports that carry marked values.
    std::string meta() const { return meta_; }

private:
    uint32_t pick(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }

    std::string emit(const std::string& expression)
    {
        std::string name = fmt::format("%v{}", next_++);
        out_ += fmt::format("  {} = {}\n", name, expression);
        return name;
    }

    Value input(int reg, int component)
    {
        return {emit(fmt::format("extractelement <4 x float> %reg{}, i32 {}", reg, component)), false};
    }

    std::string newLabel() { return fmt::format("b{}", next_++); }

    void startBlock(const std::string& label)
    {
        out_ += label + ":\n";
        current_ = label;
    }

    Value anyFloat()
    {
        // No -0.0: llc folds it into the export's constant 0, which is +0.
        static const char* constants[] = {"0.5", "2.0", "-3.0", "4.0", "0.25", "1.0e+01", "0.0"};
        if (pick(5) == 0)
        {
            return {constants[pick(7)], false};
        }
        return acc_[pick(4)];
    }

    // A value that decides something: never a marked one.
    Value exactFloat()
    {
        for (int tries = 0; tries < 4; ++tries)
        {
            Value v = anyFloat();
            if (!v.approx)
            {
                return v;
            }
        }
        return input(int(pick(3)), int(pick(4)));
    }

    // Clamped into the range where the conversion to integer is defined.
    std::string toInt(const Value& v, bool isSigned)
    {
        // +0 for either zero first, as for minnum and maxnum below: the
        // clamped value may also be exported.
        const std::string canonical = emit(fmt::format("fadd float {}, 0.0", v.name));
        const std::string low = emit(
            fmt::format("call float @llvm.maxnum.f32(float {}, float {})", canonical, isSigned ? "-1.0e+06" : "0.0"));
        const std::string both = emit(fmt::format("call float @llvm.minnum.f32(float {}, float 1.0e+06)", low));
        return emit(fmt::format("{} float {} to i32", isSigned ? "fptosi" : "fptoui", both));
    }

    std::string anyInt()
    {
        switch (pick(4))
        {
        case 0:
            return emit(fmt::format("bitcast float {} to i32", exactFloat().name));
        case 1:
            return toInt(exactFloat(), true);
        case 2:
            return toInt(exactFloat(), false);
        default:
            return std::to_string(int(pick(100)) - 20);
        }
    }

    Value unaryCall(const char* name, const Value& x, bool approx)
    {
        return {emit(fmt::format("call float @llvm.{}(float {})", name, x.name)), approx || x.approx};
    }

    Value magnitude(const Value& x)
    {
        return {emit(fmt::format("call float @llvm.fabs.f32(float {})", x.name)), x.approx};
    }

    Value floatOp()
    {
        switch (pick(17))
        {
        case 0:
        case 1:
        case 2:
        {
            static const char* ops[] = {"fadd", "fsub", "fmul"};
            const Value a = anyFloat();
            const Value b = anyFloat();
            return {emit(fmt::format("{} float {}, {}", ops[pick(3)], a.name, b.name)), a.approx || b.approx};
        }
        case 3:
        {
            const Value a = anyFloat();
            const Value b = anyFloat();
            return {emit(fmt::format("fdiv float {}, {}", a.name, b.name)), true};
        }
        case 4:
        {
            // Within +-64: llc-14 folds sin and cos of a constant with the
            // host's libm, exact, while the GPU's lowering reduces the angle
            // in single precision, which for a large angle leaves nothing of it.
            const Value x = exactFloat();
            const std::string low = emit(fmt::format("call float @llvm.maxnum.f32(float {}, float -64.0)", x.name));
            const Value angle{emit(fmt::format("call float @llvm.minnum.f32(float {}, float 64.0)", low)), false};
            return unaryCall(pick(2) ? "sin.f32" : "cos.f32", angle, true);
        }
        case 5:
        {
            // Scaled so that the power stays finite.
            const Value x = exactFloat();
            const Value scaled{emit(fmt::format("fmul float {}, 1.250000e-01", x.name)), false};
            return unaryCall("exp2.f32", scaled, true);
        }
        case 6:
            return unaryCall("log2.f32", magnitude(exactFloat()), true);
        case 7:
        {
            static const char* names[] = {"sqrt.f32", "r600.recipsqrt.ieee", "r600.recipsqrt.clamped"};
            return unaryCall(names[pick(3)], magnitude(exactFloat()), true);
        }
        case 8:
        {
            // An exponent within -2..2, so that the error of log2 is not
            // multiplied past the allowance.
            const Value base = magnitude(exactFloat());
            const std::string low =
                emit(fmt::format("call float @llvm.maxnum.f32(float {}, float -2.0)", exactFloat().name));
            const Value power{emit(fmt::format("call float @llvm.minnum.f32(float {}, float 2.0)", low)), false};
            return {emit(fmt::format("call float @llvm.pow.f32(float {}, float {})", base.name, power.name)), true};
        }
        case 9:
        {
            static const char* names[] = {"floor.f32", "ceil.f32", "trunc.f32", "rint.f32"};
            return unaryCall(names[pick(4)], exactFloat(), false);
        }
        case 10:
        {
            const Value x = exactFloat();
            const Value f = unaryCall("floor.f32", x, false);
            return {emit(fmt::format("fsub float {}, {}", x.name, f.name)), false};
        }
        case 11:
        {
            // minnum and maxnum may give either zero for -0 and +0: both
            // operands are made +0 first (x + 0 is +0 for either zero).
            const Value a = anyFloat();
            const Value b = anyFloat();
            const std::string a0 = emit(fmt::format("fadd float {}, 0.0", a.name));
            const std::string b0 = emit(fmt::format("fadd float {}, 0.0", b.name));
            return {
                emit(fmt::format("call float @llvm.{}.f32(float {}, float {})", pick(2) ? "minnum" : "maxnum", a0, b0)),
                a.approx || b.approx};
        }
        case 12:
        {
            const Value a = anyFloat();
            const Value b = anyFloat();
            const Value c = anyFloat();
            return {
                emit(fmt::format("call float @llvm.fmuladd.f32(float {}, float {}, float {})", a.name, b.name, c.name)),
                a.approx || b.approx || c.approx};
        }
        case 13:
        {
            // fneg of the literal 0.0 is the constant -0.0, which llc-14 folds
            // into an export's constant 0 (+0): it stays 0.0.
            Value a = anyFloat();
            if (a.name == "0.0")
            {
                return a;
            }
            return {emit(fmt::format("fneg float {}", a.name)), a.approx};
        }
        case 14:
            return magnitude(anyFloat());
        case 15:
        {
            std::string v = vectorOf({anyFloat(), anyFloat(), anyFloat(), anyFloat()});
            return {emit(fmt::format("call float @llvm.r600.dot4(<4 x float> {}, <4 x float> %reg{})", v, pick(3))),
                    true};
        }
        default:
        {
            // Against 0 half the time: the conditional moves (CNDE, CNDGT, CNDGE).
            // The compared values are x + 0, never one of the selected ones:
            // llc-14 makes select(x >= 0, 0, x) a MIN, which differs for -0.
            const std::string compared = emit(fmt::format("fadd float {}, 0.0", exactFloat().name));
            const std::string against =
                pick(2) == 0 ? std::string("0.0") : emit(fmt::format("fadd float {}, 0.0", exactFloat().name));
            const std::string c = emit(fmt::format("fcmp {} float {}, {}", fcmps_[pick(6)], compared, against));
            const Value a = anyFloat();
            const Value b = anyFloat();
            return {emit(fmt::format("select i1 {}, float {}, float {}", c, a.name, b.name)), a.approx || b.approx};
        }
        }
    }

    Value intOp()
    {
        static const char* ops[] = {"add", "sub", "and", "or", "xor", "mul"};
        static const char* shifts[] = {"shl", "lshr", "ashr"};
        static const char* icmps[] = {"eq", "ne", "sgt", "sge", "ugt", "uge", "slt", "ult"};
        std::string z;
        switch (pick(6))
        {
        case 0:
        case 1:
            z = emit(fmt::format("{} i32 {}, {}", ops[pick(6)], anyInt(), anyInt()));
            break;
        case 2:
        {
            const std::string x = anyInt();
            const std::string amount = emit(fmt::format("and i32 {}, 31", anyInt()));
            z = emit(fmt::format("{} i32 {}, {}", shifts[pick(3)], x, amount));
            break;
        }
        case 3:
        {
            const std::string x = anyInt();
            const std::string divisor = emit(fmt::format("or i32 {}, 1", anyInt()));
            z = emit(fmt::format("{} i32 {}, {}", pick(2) ? "udiv" : "urem", x, divisor));
            break;
        }
        case 4:
        {
            // min and max: a comparison that selects one of its operands.
            const std::string x = anyInt();
            const std::string y = anyInt();
            if (pick(2) == 0)
            {
                const std::string c = emit(fmt::format("icmp {} i32 {}, 0", icmps[pick(8)], x));
                z = emit(fmt::format("select i1 {}, i32 {}, i32 {}", c, y, anyInt()));
                break;
            }
            const std::string c = emit(fmt::format("icmp {} i32 {}, {}", icmps[pick(8)], x, y));
            z = emit(fmt::format("select i1 {}, i32 {}, i32 {}", c, x, y));
            break;
        }
        default:
            z = emit(fmt::format("xor i32 {}, -1", anyInt()));
            break;
        }
        switch (pick(3))
        {
        case 0:
            return {emit(fmt::format("sitofp i32 {} to float", z)), false};
        case 1:
            return {emit(fmt::format("uitofp i32 {} to float", z)), false};
        default:
        {
            // Integers as floats' bits: kept to small ones, so that they are
            // never NaN, infinite or denormal.
            const std::string small = emit(fmt::format("and i32 {}, 1073741823", z));
            const std::string biased = emit(fmt::format("or i32 {}, 1048576000", small));
            return {emit(fmt::format("bitcast i32 {} to float", biased)), false};
        }
        }
    }

    std::string vectorOf(const std::array<Value, 4>& values)
    {
        std::string v = "zeroinitializer";
        for (int i = 0; i < 4; ++i)
        {
            v = emit(fmt::format("insertelement <4 x float> {}, float {}, i32 {}", v, values[size_t(i)].name, i));
        }
        return v;
    }

    // A constant-buffer read: a fixed line (through the constant cache) or
    // an indexed one (a vertex fetch).
    Value constant()
    {
        const uint32_t space = 8 + (pick(2) == 0 ? 0 : pick(shader_check::constantBuffers));
        std::string index;
        if (pick(3) == 0)
        {
            index = emit(fmt::format("and i32 {}, 63", toInt(exactFloat(), true)));
        }
        else
        {
            index = std::to_string(pick(4) == 0 ? pick(256) : pick(64));
        }
        const std::string p =
            emit(fmt::format("getelementptr <4 x float>, <4 x float> addrspace({0})* null, i32 {1}", space, index));
        const std::string v = emit(fmt::format("load <4 x float>, <4 x float> addrspace({})* {}", space, p));
        return {emit(fmt::format("extractelement <4 x float> {}, i32 {}", v, pick(4))), false};
    }

    void straight()
    {
        const size_t k = pick(4);
        switch (pick(10))
        {
        case 0:
        case 1:
            acc_[k] = intOp();
            break;
        case 2:
            acc_[k] = constant();
            break;
        default:
            acc_[k] = floatOp();
            break;
        }
    }

    void sample()
    {
        const std::string v = vectorOf({exactFloat(), exactFloat(), exactFloat(), exactFloat()});
        const auto offset = [this] { return int(pick(16)) - 8; };
        const bool offsets = pick(2) == 0;
        const std::string t = emit(fmt::format(
            "call <4 x float> @llvm.r600.{}(<4 x float> {}, i32 {}, i32 {}, i32 0, i32 {}, i32 {}, i32 {}, i32 {}, "
            "i32 1, i32 1)",
            pick(3) == 0 ? "texc" : "tex", v, offsets ? offset() : 0, offsets ? offset() : 0, pick(8), pick(4),
            pick(4) == 0 ? 0 : 1, pick(4) == 0 ? 0 : 1));
        for (int i = 0; i < 4; ++i)
        {
            if (pick(2) == 0)
            {
                acc_[size_t(i)] = {emit(fmt::format("extractelement <4 x float> {}, i32 {}", t, i)), false};
            }
        }
    }

    void cube()
    {
        const std::string v = vectorOf({exactFloat(), exactFloat(), exactFloat(), exactFloat()});
        const std::string c = emit(fmt::format("call <4 x float> @llvm.r600.cube(<4 x float> {})", v));
        acc_[pick(4)] = {emit(fmt::format("extractelement <4 x float> {}, i32 {}", c, pick(4))), false};
    }

    void kill()
    {
        const std::string x = emit(fmt::format("fadd float {}, -1.500000e+00", exactFloat().name));
        out_ += fmt::format("  call void @llvm.r600.kill(float {})\n", x);
    }

    void body(int depth)
    {
        const int steps = 1 + int(pick(3));
        for (int s = 0; s < steps; ++s)
        {
            if (depth < 2 && pick(3) == 0)
            {
                region(depth + 1);
            }
            else
            {
                straight();
            }
        }
    }

    void phis(const std::array<Value, 4>& a, const std::string& fromA, const std::array<Value, 4>& b,
              const std::string& fromB)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            acc_[k] = {emit(fmt::format("phi float [{}, %{}], [{}, %{}]", a[k].name, fromA, b[k].name, fromB)),
                       a[k].approx || b[k].approx};
        }
    }

    std::string condition()
    {
        if (pick(3) == 0)
        {
            return emit(fmt::format("icmp {} i32 {}, {}", pick(2) ? "sgt" : "uge", anyInt(), anyInt()));
        }
        return emit(fmt::format("fcmp {} float {}, {}", fcmps_[pick(6)], exactFloat().name,
                                pick(2) == 0 ? "0.0" : exactFloat().name));
    }

    void conditional(int depth)
    {
        const std::string c = condition();
        const std::string then = newLabel();
        const std::string otherwise = newLabel();
        const std::string merge = newLabel();
        out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", c, then, otherwise);
        const std::array<Value, 4> before = acc_;
        startBlock(then);
        body(depth);
        const std::array<Value, 4> thenValues = acc_;
        const std::string thenEnd = current_;
        out_ += fmt::format("  br label %{}\n", merge);
        acc_ = before;
        startBlock(otherwise);
        if (pick(2) == 0)
        {
            body(depth);
        }
        const std::array<Value, 4> elseValues = acc_;
        const std::string elseEnd = current_;
        out_ += fmt::format("  br label %{}\n", merge);
        startBlock(merge);
        phis(thenValues, thenEnd, elseValues, elseEnd);
    }

    // for (i = 0; ; ) { body; [if (c) break;] [if (c) continue;] more; if (++i >= limit) break; }
    void loop(int depth)
    {
        const std::string before = current_;
        const std::array<Value, 4> entryValues = acc_;
        const std::string head = newLabel();
        const std::string exit = newLabel();
        const std::string latch = newLabel();
        out_ += fmt::format("  br label %{}\n", head);
        startBlock(head);
        // The header's phis name the values of the latch, which only the body
        // makes: they are written once it is. Whatever enters the loop marked
        // stays marked.
        const size_t phiAt = out_.size();
        const std::string counter = fmt::format("%v{}", next_++);
        std::array<Value, 4> headValues;
        for (size_t k = 0; k < 4; ++k)
        {
            headValues[k] = {fmt::format("%v{}", next_++), entryValues[k].approx};
        }
        acc_ = headValues;
        body(depth);
        const bool breaks = pick(2) == 0;
        std::string breakFrom;
        std::array<Value, 4> breakValues;
        if (breaks)
        {
            const std::string c = condition();
            const std::string cont = newLabel();
            breakFrom = current_;
            breakValues = acc_;
            out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", c, exit, cont);
            startBlock(cont);
            straight();
        }
        const bool continues = pick(3) == 0;
        std::string continueFrom;
        std::array<Value, 4> continueValues;
        if (continues)
        {
            const std::string c = condition();
            const std::string more = newLabel();
            continueFrom = current_;
            continueValues = acc_;
            out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", c, latch, more);
            startBlock(more);
            straight();
        }
        out_ += fmt::format("  br label %{}\n", latch);
        const std::string bodyEnd = current_;
        startBlock(latch);
        if (continues)
        {
            phis(continueValues, continueFrom, acc_, bodyEnd);
        }
        const std::string next = emit(fmt::format("add i32 {}, 1", counter));
        const std::string done = emit(fmt::format("icmp sge i32 {}, {}", next, limit_));
        // A value that the body marked but that entered unmarked is not
        // carried round: the next pass would have decided with it.
        std::array<Value, 4> latchValues = acc_;
        for (size_t k = 0; k < 4; ++k)
        {
            if (latchValues[k].approx && !headValues[k].approx)
            {
                latchValues[k] = headValues[k];
            }
        }
        out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", done, exit, head);
        std::string header = fmt::format("  {} = phi i32 [0, %{}], [{}, %{}]\n", counter, before, next, latch);
        for (size_t k = 0; k < 4; ++k)
        {
            header += fmt::format("  {} = phi float [{}, %{}], [{}, %{}]\n", headValues[k].name, entryValues[k].name,
                                  before, latchValues[k].name, latch);
        }
        out_.insert(phiAt, header);
        startBlock(exit);
        if (breaks)
        {
            phis(breakValues, breakFrom, latchValues, latch);
        }
        else
        {
            acc_ = latchValues;
        }
    }

    void region(int depth)
    {
        switch (pick(8))
        {
        case 0:
            conditional(depth);
            break;
        case 1:
            loop(depth);
            break;
        case 2:
            sample();
            break;
        case 3:
            if (!vertex_ && pick(2) == 0)
            {
                kill();
            }
            else if (pick(3) == 0)
            {
                cube();
            }
            else
            {
                acc_[pick(4)] = constant();
            }
            break;
        default:
            body(depth + 1);
            break;
        }
    }

    void exportVector(uint32_t base, uint32_t type)
    {
        const std::string v = vectorOf(acc_);
        out_ += fmt::format("  call void @llvm.r600.store.swizzle(<4 x float> {}, i32 {}, i32 {})\n", v, base, type);
        uint32_t mask = 0;
        for (uint32_t k = 0; k < 4; ++k)
        {
            mask |= acc_[k].approx ? 1u << k : 0u;
        }
        const uint32_t slot = shader_check::exportSlot(type, type == 1 ? base - 60 : base);
        if (mask != 0)
        {
            meta_ += fmt::format("approx {} {}\n", slot, mask);
        }
    }

    static constexpr const char* fcmps_[] = {"oeq", "ogt", "oge", "one", "olt", "ole"};
    std::mt19937 random_;
    bool vertex_;
    std::string out_;
    std::string meta_;
    std::string current_;
    std::string limit_;
    std::array<Value, 4> acc_;
    int next_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "Usage: shader-check-corpus DIR FIRST_SEED COUNT\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const uint32_t first = static_cast<uint32_t>(std::stoul(argv[2]));
    const uint32_t count = static_cast<uint32_t>(std::stoul(argv[3]));
    std::filesystem::create_directories(dir);
    for (uint32_t seed = first; seed < first + count; ++seed)
    {
        const bool vertex = seed % 3 == 0;
        IrProgram program(seed, vertex);
        const std::string name = fmt::format("{}{:04}", vertex ? "vs" : "ps", seed);
        std::ofstream ll(dir / (name + ".ll"));
        ll << program.text();
        std::ofstream meta(dir / (name + ".meta"));
        meta << "stage " << (vertex ? "vertex" : "pixel") << "\nseed " << seed << "\n" << program.meta();
        if (!ll.flush() || !meta.flush())
        {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
