// LLVM IR shaders that the compiler for this GPU family (llc-14 -march=r600
// -mcpu=rv770) turns into microcode, generated from a seed: the compile test
// lists what the compiler makes of them, and the shader-lister benchmark
// lists a corpus of them as users' own shaders look.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace latte::shadir::test
{

// A program of four float values that flow through nested regions: straight
// arithmetic of every kind the translators write, if/else, counted loops with
// and without a break, texture samples, and at the end one or two exports.
class IrProgram
{
public:
    // The stage changes the calling convention and the exports but no random draw, so one seed
    // gives the same body for a vertex and a pixel program.
    IrProgram(uint32_t seed, bool vertex) : random_(seed), vertex_(vertex) {}

    // Text grows in out_ as values are made, so an operand must be emitted before the line that
    // uses it. A second call starts the text anew but goes on with the random sequence and the
    // numbering, and so doesn't repeat the first program.
    std::string text()
    {
        out_ = fmt::format("define {} void @main(<4 x float> inreg %reg0, <4 x float> inreg %reg1) {{\nentry:\n",
                           vertex_ ? "amdgpu_vs" : "amdgpu_ps");
        current_ = "entry";
        for (int k = 0; k < 4; ++k)
        {
            // k / 2 picks the register and k the element: acc_ starts as elements 0 and 1 of
            // %reg0, then 2 and 3 of %reg1.
            acc_[size_t(k)] = emit(fmt::format("extractelement <4 x float> %reg{}, i32 {}", k / 2, k));
        }
        // Computed in the entry block, which dominates every other block, so a loop at any depth
        // can compare against it. It comes from an input, so the trip count isn't a constant.
        limit_ = emit(fmt::format("fptosi float {} to i32", emit("extractelement <4 x float> %reg1, i32 3")));
        const int regions = 2 + int(pick(4));
        for (int r = 0; r < regions; ++r)
        {
            region(0);
        }
        std::string vector = "undef";
        for (int k = 0; k < 4; ++k)
        {
            vector = emit(fmt::format("insertelement <4 x float> {}, float {}, i32 {}", vector, acc_[size_t(k)], k));
        }
        if (vertex_)
        {
            out_ += fmt::format("  call void @llvm.r600.store.swizzle(<4 x float> {}, i32 60, i32 1)\n", vector);
            out_ += "  call void @llvm.r600.store.swizzle(<4 x float> %reg1, i32 0, i32 2)\n";
        }
        else
        {
            out_ += fmt::format("  call void @llvm.r600.store.swizzle(<4 x float> {}, i32 0, i32 0)\n", vector);
        }
        // Declarations may follow their uses in LLVM IR. An intrinsic added to the tables in
        // straight() needs its line here as well.
        out_ += "  ret void\n}\n"
                "declare <4 x float> @llvm.r600.tex(<4 x float>, i32, i32, i32, i32, i32, i32, i32, i32, i32) "
                "readnone\n"
                "declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)\n"
                "declare float @llvm.r600.dot4(<4 x float>, <4 x float>)\n"
                "declare float @llvm.sqrt.f32(float)\ndeclare float @llvm.sin.f32(float)\n"
                "declare float @llvm.cos.f32(float)\ndeclare float @llvm.exp2.f32(float)\n"
                "declare float @llvm.log2.f32(float)\ndeclare float @llvm.floor.f32(float)\n"
                "declare float @llvm.ceil.f32(float)\ndeclare float @llvm.trunc.f32(float)\n"
                "declare float @llvm.fabs.f32(float)\ndeclare float @llvm.minnum.f32(float, float)\n"
                "declare float @llvm.maxnum.f32(float, float)\n";
        return out_;
    }

private:
    uint32_t pick(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }

    // Writes one assignment and returns its name: with next_ at 7, "fadd float %v1, %v2" becomes
    // the line "%v7 = fadd float %v1, %v2" and "%v7" is returned. Nested calls work because the
    // inner line is written while the arguments are evaluated.
    std::string emit(const std::string& expression)
    {
        std::string name = fmt::format("%v{}", next_++);
        out_ += fmt::format("  {} = {}\n", name, expression);
        return name;
    }

    // Comes without the percent sign, which branches and phis add but a label's own line must not
    // have.
    std::string newLabel() { return fmt::format("b{}", next_++); }

    // The block before must already have ended in a branch. current_ follows along, since phis
    // need the block that control really comes from.
    void startBlock(const std::string& label)
    {
        out_ += label + ":\n";
        current_ = label;
    }

    // One draw in four gives a constant. LLVM takes a decimal float literal if it is exactly
    // representable, so 0.25 works here and 0.1 wouldn't.
    std::string anyFloat()
    {
        static const char* constants[] = {"0.5", "2.0", "-3.0", "4.0", "0.25", "1.0e+01"};
        return pick(4) == 0 ? constants[pick(6)] : acc_[pick(4)];
    }

    std::string anyInt()
    {
        switch (pick(3))
        {
        case 0:
            return emit(fmt::format("bitcast float {} to i32", acc_[pick(4)]));
        case 1:
            return emit(fmt::format("fptosi float {} to i32", acc_[pick(4)]));
        default:
            return std::to_string(int(pick(100)) - 20);
        }
    }

    // One value of acc_ replaced by an expression over the others.
    void straight()
    {
        static const char* floatOps[] = {"fadd", "fsub", "fmul", "fdiv"};
        static const char* unary[] = {"sqrt", "sin", "cos", "exp2", "log2", "floor", "ceil", "trunc", "fabs"};
        static const char* intOps[] = {"add", "sub", "and", "or", "xor", "mul"};
        static const char* shifts[] = {"shl", "lshr", "ashr"};
        static const char* fcmps[] = {"oeq", "ogt", "oge", "one", "olt"};
        static const char* icmps[] = {"eq", "ne", "sgt", "sge", "ugt", "uge", "slt"};
        const size_t k = pick(4);
        std::string value;
        switch (pick(10))
        {
        case 0:
        case 1:
            value = emit(fmt::format("{} float {}, {}", floatOps[pick(4)], anyFloat(), anyFloat()));
            break;
        case 2:
            value = emit(fmt::format("call float @llvm.{}.f32(float {})", unary[pick(9)], anyFloat()));
            break;
        case 3:
            value = emit(fmt::format("call float @llvm.{}.f32(float {}, float {})", pick(2) ? "minnum" : "maxnum",
                                     anyFloat(), anyFloat()));
            break;
        case 4:
        {
            const std::string x = anyInt();
            const std::string y = anyInt();
            const std::string z = emit(fmt::format("{} i32 {}, {}", intOps[pick(6)], x, y));
            // sitofp converts the number and bitcast keeps the bits: an integer 1 becomes 1.0 or
            // the smallest denormal.
            value = emit(fmt::format("{} i32 {} to float", pick(2) ? "sitofp" : "bitcast", z));
            break;
        }
        case 5:
        {
            const std::string x = anyInt();
            // A shift by 32 or more gives poison in LLVM IR, so the amount is masked to between 0
            // and 31; -20 becomes 12.
            const std::string amount = emit(fmt::format("and i32 {}, 31", anyInt()));
            const std::string z = emit(fmt::format("{} i32 {}, {}", shifts[pick(3)], x, amount));
            value = emit(fmt::format("uitofp i32 {} to float", z));
            break;
        }
        case 6:
        {
            const std::string c = emit(fmt::format("fcmp {} float {}, {}", fcmps[pick(5)], anyFloat(), anyFloat()));
            value = emit(fmt::format("select i1 {}, float {}, float {}", c, anyFloat(), anyFloat()));
            break;
        }
        case 7:
        {
            const std::string c = emit(fmt::format("icmp {} i32 {}, {}", icmps[pick(7)], anyInt(), anyInt()));
            value = emit(fmt::format("select i1 {}, float {}, float {}", c, anyFloat(), anyFloat()));
            break;
        }
        case 8:
        {
            const std::string u = emit(fmt::format("fptoui float {} to i32", anyFloat()));
            value = emit(fmt::format("uitofp i32 {} to float", u));
            break;
        }
        default:
        {
            std::string v = "undef";
            for (int i = 0; i < 4; ++i)
            {
                v = emit(fmt::format("insertelement <4 x float> {}, float {}, i32 {}", v, anyFloat(), i));
            }
            value = emit(fmt::format("call float @llvm.r600.dot4(<4 x float> {}, <4 x float> %reg1)", v));
            break;
        }
        }
        // Stored last, so the expression can still read the old value of the slot it replaces.
        acc_[k] = value;
    }

    void sample()
    {
        std::string v = "undef";
        for (int i = 0; i < 4; ++i)
        {
            v = emit(fmt::format("insertelement <4 x float> {}, float {}, i32 {}", v, acc_[size_t(i)], i));
        }
        const std::string t =
            emit(fmt::format("call <4 x float> @llvm.r600.tex(<4 x float> {}, i32 0, i32 0, i32 0, i32 {}, i32 {}, "
                             "i32 1, i32 1, i32 1, i32 1)",
                             v, pick(4), pick(3)));
        // Each channel replaces its slot with even odds. If none does, one time in sixteen, the
        // readnone call has no user and the compiler may delete it.
        for (int i = 0; i < 4; ++i)
        {
            if (pick(2) == 0)
            {
                acc_[size_t(i)] = emit(fmt::format("extractelement <4 x float> {}, i32 {}", t, i));
            }
        }
    }

    // Runs one to three steps. Regions nest while depth is below 2, which ends the recursion: from
    // region(0), conditionals and loops can sit at most three deep.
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

    // Call it right after startBlock, as phis must open their block. fromA and fromB must be the
    // blocks that branch here, each with the values held at its end.
    void phis(const std::array<std::string, 4>& a, const std::string& fromA, const std::array<std::string, 4>& b,
              const std::string& fromB)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            acc_[k] = emit(fmt::format("phi float [{}, %{}], [{}, %{}]", a[k], fromA, b[k], fromB));
        }
    }

    void conditional(int depth)
    {
        const std::string c = emit(fmt::format("fcmp ogt float {}, {}", acc_[pick(4)], anyFloat()));
        const std::string then = newLabel();
        const std::string otherwise = newLabel();
        const std::string merge = newLabel();
        out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", c, then, otherwise);
        // The else branch must start from these: values made in the then branch don't dominate it.
        const std::array<std::string, 4> before = acc_;
        startBlock(then);
        body(depth);
        const std::array<std::string, 4> thenValues = acc_;
        // body may have opened blocks of its own. If the then block b5 holds a conditional that
        // merges in b9, control leaves from b9 and the phis must name b9.
        const std::string thenEnd = current_;
        out_ += fmt::format("  br label %{}\n", merge);
        acc_ = before;
        startBlock(otherwise);
        // Half the time the else block holds nothing but its branch; the phis then take the values
        // from before the conditional.
        if (pick(2) == 0)
        {
            body(depth);
        }
        const std::array<std::string, 4> elseValues = acc_;
        const std::string elseEnd = current_;
        out_ += fmt::format("  br label %{}\n", merge);
        startBlock(merge);
        phis(thenValues, thenEnd, elseValues, elseEnd);
    }

    void loop(int depth)
    {
        const std::string before = current_;
        const std::array<std::string, 4> entryValues = acc_;
        const std::string head = newLabel();
        const std::string exit = newLabel();
        out_ += fmt::format("  br label %{}\n", head);
        startBlock(head);
        // The header's phis name the values of the latch, which only the body
        // makes: they are written once it is.
        const size_t phiAt = out_.size();
        // The names are reserved without writing a line, so the body can use them before the phis
        // that define them exist.
        const std::string counter = fmt::format("%v{}", next_++);
        std::array<std::string, 4> headValues;
        for (auto& value : headValues)
        {
            value = fmt::format("%v{}", next_++);
        }
        acc_ = headValues;
        body(depth);
        const bool breaks = pick(2) == 0;
        std::string breakFrom;
        std::array<std::string, 4> breakValues;
        if (breaks)
        {
            const std::string c = emit(fmt::format("fcmp olt float {}, {}", acc_[pick(4)], anyFloat()));
            const std::string cont = newLabel();
            // The break leaves from this block with these values; straight() then replaces one
            // slot in the continuing block, so the two ways out can carry different values.
            breakFrom = current_;
            breakValues = acc_;
            out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", c, exit, cont);
            startBlock(cont);
            straight();
        }
        // The count is tested after the body. Without a break, limit_ 3 gives next the values 1,
        // 2, 3 and so three passes, and a limit of 0 or less still gives one.
        const std::string next = emit(fmt::format("add i32 {}, 1", counter));
        const std::string done = emit(fmt::format("icmp sge i32 {}, {}", next, limit_));
        const std::string latch = current_;
        const std::array<std::string, 4> latchValues = acc_;
        out_ += fmt::format("  br i1 {}, label %{}, label %{}\n", done, exit, head);
        std::string header = fmt::format("  {} = phi i32 [0, %{}], [{}, %{}]\n", counter, before, next, latch);
        for (size_t k = 0; k < 4; ++k)
        {
            header += fmt::format("  {} = phi float [{}, %{}], [{}, %{}]\n", headValues[k], entryValues[k], before,
                                  latchValues[k], latch);
        }
        // phiAt still points just behind the header label, because nested loops insert their phis
        // at later offsets.
        out_.insert(phiAt, header);
        startBlock(exit);
        if (breaks)
        {
            phis(breakValues, breakFrom, latchValues, latch);
        }
        else
        {
            // Without a break the latch is the sole way into exit and dominates it, so its values
            // need no phis.
            acc_ = latchValues;
        }
    }

    void region(int depth)
    {
        switch (pick(5))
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
        default:
            body(depth + 1);
            break;
        }
    }

    std::mt19937 random_;
    bool vertex_;
    std::string out_;
    std::string current_;
    std::string limit_;
    // Names of the four current values, not their contents. Each must be defined where it
    // dominates the block being written.
    std::array<std::string, 4> acc_;
    // Shared by values and labels, so no number is used twice in a program.
    int next_ = 0;
};

} // namespace latte::shadir::test
