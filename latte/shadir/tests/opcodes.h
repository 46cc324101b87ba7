// Opcode numbers the tests assemble with.
#pragma once

#include <cstdint>

namespace latte::shadir::test
{

// Plain CF_INST.
inline constexpr uint32_t cfNop = 0, cfTex = 1, cfLoopStart = 4, cfLoopEnd = 5, cfLoopStartDx10 = 6, cfLoopContinue = 8,
                          cfLoopBreak = 9, cfJump = 10, cfElse = 13, cfPop = 14;
// ALU clause CF_INST.
inline constexpr uint32_t aluPlain = 8, aluPushBefore = 9, aluPopAfter = 10, aluPop2After = 11, aluExt = 12,
                          aluContinue = 13, aluBreak = 14, aluElseAfter = 15;
// Export CF_INST.
inline constexpr uint32_t expPlain = 39, expDone = 40;
// OP2 and OP3 ALU_INST.
inline constexpr uint32_t opAdd = 0, opMul = 1, opMov = 25, opNop = 26, opPredSete = 32, opPredSetgt = 33,
                          opAddInt = 52, opUintToFlt = 109, opDot4 = 80, opMax4 = 83, opRecipIeee = 102, opMova = 21;
// Use these with `Alu::op3` set. `encode` then shifts the opcode by 13 instead of 7, so 16 becomes
// 0x20000; without the flag it would become 0x800, a different OP2 opcode. The two groups are
// numbered separately, so a number alone doesn't tell which form it belongs to.
inline constexpr uint32_t op3Muladd = 16, op3CndgeInt = 30;
// TEX_INST.
inline constexpr uint32_t texVtxFetch = 0, texSample = 16, texSampleC = 24;
// Operand selectors.
inline constexpr uint32_t selKcache0 = 128, selKcache1 = 160, sel0f = 248, sel1f = 249, sel1i = 250, selMinus1i = 251,
                          sel05f = 252, selLiteral = 253, selPv = 254, selPs = 255, selConstantFile = 256;

} // namespace latte::shadir::test
