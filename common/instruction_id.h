// The ids of the instruction table's rows, in row order.
#pragma once

#include <cstdint>

namespace cpuprobe
{

// and_, or_ and xor_ carry an underscore because the plain words are C++ keywords.
// clang-format off
enum class InstructionID : uint32_t
{
    // Integer arithmetic
    add, addc, adde, addi, addic, addicx, addis, addme, addze, divw, divwu,
    mulhw, mulhwu, mulli, mullw, neg, subf, subfc, subfe, subfic, subfme, subfze,
    // Integer compare
    cmp, cmpi, cmpl, cmpli,
    // Integer logical
    and_, andc, andi, andis, cntlzw, eqv, extsb, extsh, nand, nor, or_, orc, ori, oris, xor_, xori, xoris,
    // Integer rotate and shift
    rlwimi, rlwinm, rlwnm,
    slw, sraw, srawi, srw,
    // Floating-point arithmetic and multiply-add
    fadd, fadds, fdiv, fdivs, fmul, fmuls, fres, frsqrte, fsub, fsubs, fsel,
    fmadd, fmadds, fmsub, fmsubs, fnmadd, fnmadds, fnmsub, fnmsubs,
    // Floating-point rounding, conversion, compare, status and control
    fctiw, fctiwz, frsp,
    fcmpo, fcmpu,
    mcrfs, mffs, mtfsf, mtfsfi,
    // Integer loads and stores
    lbz, lbzu, lbzx, lbzux, lha, lhau, lhax, lhaux, lhz, lhzu, lhzx, lhzux, lwz, lwzu, lwzx, lwzux,
    stb, stbu, stbx, stbux, sth, sthu, sthx, sthux, stw, stwu, stwx, stwux,
    lhbrx, lwbrx, sthbrx, stwbrx,
    lmw, stmw,
    lswi, lswx, stswi, stswx,
    // Memory synchronisation
    eieio, isync, lwarx, stwcx, sync,
    // Floating-point loads, stores and moves
    lfd, lfdu, lfdx, lfdux, lfs, lfsu, lfsx, lfsux,
    stfd, stfdu, stfdx, stfdux, stfiwx, stfs, stfsu, stfsx, stfsux,
    fabs, fmr, fnabs, fneg,
    // Branches and condition register
    b, bc, bcctr, bclr,
    crand, crandc, creqv, crnand, crnor, cror, crorc, crxor,
    mcrf,
    // System linkage, traps, processor control
    rfi, sc, kc,
    tw, twi,
    mcrxr, mfcr, mfmsr, mfspr, mftb, mtcrf, mtmsr, mtspr,
    // Cache, segment registers, lookaside buffer, external control
    dcbf, dcbi, dcbst, dcbt, dcbtst, dcbz, icbi, dcbz_l,
    mfsr, mfsrin, mtsr, mtsrin,
    tlbie, tlbsync,
    eciwx, ecowx,
    // Paired singles
    psq_l, psq_lu, psq_lx, psq_lux, psq_st, psq_stu, psq_stx, psq_stux,
    ps_add, ps_div, ps_mul, ps_sub, ps_abs, ps_nabs, ps_neg, ps_sel, ps_res, ps_rsqrte,
    ps_msub, ps_madd, ps_nmsub, ps_nmadd, ps_mr, ps_sum0, ps_sum1, ps_muls0, ps_muls1, ps_madds0, ps_madds1,
    ps_cmpu0, ps_cmpo0, ps_cmpu1, ps_cmpo1, ps_merge00, ps_merge01, ps_merge10, ps_merge11,
    count
};
// clang-format on

inline constexpr uint32_t instructionCount = static_cast<uint32_t>(InstructionID::count);
static_assert(instructionCount == 221);

} // namespace cpuprobe
