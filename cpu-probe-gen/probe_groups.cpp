#include "cpu-probe-gen/probe_groups.h"

using namespace cpuprobe;

namespace
{
using enum InstructionID;
}

// frsqrte (id 57) is left out of the floating-point group; no load, store, branch,
// system or paired-single row is covered.
const std::vector<std::vector<InstructionID>> testGroups{
    {add,   addc,   adde,  addi,  addic, addicx, addis, addme, addze,  divw,   divwu,
     mulhw, mulhwu, mulli, mullw, neg,   subf,   subfc, subfe, subfic, subfme, subfze},
    {and_, andc, andi, andis, cntlzw, eqv, extsb, extsh, nand, nor, or_, orc, ori, oris, xor_, xori, xoris},
    {cmp, cmpi, cmpl, cmpli},
    {slw, sraw, srawi, srw},
    {rlwimi, rlwinm, rlwnm},
    {crand, crandc, creqv, crnand, crnor, cror, crorc, crxor},
    {fadd, fadds, fdiv, fdivs, fmul, fmuls, fres, fsub, fsubs, fsel},
    {fmadd, fmadds, fmsub, fmsubs, fnmadd, fnmadds, fnmsub, fnmsubs},
    {fctiw, fctiwz, frsp},
    {fabs, fmr, fnabs, fneg},
};
