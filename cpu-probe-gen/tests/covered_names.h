// The instructions that get test files, listed apart from the generator's groups.
#pragma once

#include <array>

// The 83 covered instructions, by file name, in the order the generator writes them.
inline constexpr std::array<const char*, 83> coveredNames{
    "add",    "addc",   "adde",  "addi",   "addic",  "addicx", "addis",  "addme",   "addze",  "divw",    "divwu",
    "mulhw",  "mulhwu", "mulli", "mullw",  "neg",    "subf",   "subfc",  "subfe",   "subfic", "subfme",  "subfze",
    "and",    "andc",   "andi",  "andis",  "cntlzw", "eqv",    "extsb",  "extsh",   "nand",   "nor",     "or",
    "orc",    "ori",    "oris",  "xor",    "xori",   "xoris",  "cmp",    "cmpi",    "cmpl",   "cmpli",   "slw",
    "sraw",   "srawi",  "srw",   "rlwimi", "rlwinm", "rlwnm",  "crand",  "crandc",  "creqv",  "crnand",  "crnor",
    "cror",   "crorc",  "crxor", "fadd",   "fadds",  "fdiv",   "fdivs",  "fmul",    "fmuls",  "fres",    "fsub",
    "fsubs",  "fsel",   "fmadd", "fmadds", "fmsub",  "fmsubs", "fnmadd", "fnmadds", "fnmsub", "fnmsubs", "fctiw",
    "fctiwz", "frsp",   "fabs",  "fmr",    "fnabs",  "fneg",
};
