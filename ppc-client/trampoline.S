/* Runs one instruction word against a loaded register state.
 *
 * probeTrampoline(state): r3 points at a struct ProbeState. The state's
 * registers are loaded last, just before the call into the code page (the word
 * under test, then blr), and read back first after it, so that nothing of our
 * own touches CR, XER or FPSCR in between. r31 keeps the state pointer across
 * the call; the caller's FPSCR and its non-volatile CR fields come back before
 * the return. */
#include "ppc-client/probe_state.h"

    .machine ppc
    .text
    .align 2
    .globl probeTrampoline
    .type probeTrampoline, @function
probeTrampoline:
    stwu 1, -48(1)
    mflr 0
    stw 0, 52(1)
    stw 31, 44(1)
    mfcr 0
    stw 0, 40(1)
    mffs 0
    stfd 0, 32(1)
    mr 31, 3

    lwz 0, PROBE_CODE_OFFSET(31)
    mtctr 0
    lfd 0, PROBE_FPSCR_OFFSET(31)
    mtfsf 0xff, 0
    lfd 1, PROBE_FPR_OFFSET+0(31)
    lfd 2, PROBE_FPR_OFFSET+8(31)
    lfd 3, PROBE_FPR_OFFSET+16(31)
    lfd 4, PROBE_FPR_OFFSET+24(31)
    lwz 0, PROBE_XER_OFFSET(31)
    mtxer 0
    lwz 0, PROBE_CR_OFFSET(31)
    mtcrf 0xff, 0
    lwz 3, PROBE_GPR_OFFSET+0(31)
    lwz 4, PROBE_GPR_OFFSET+4(31)
    lwz 5, PROBE_GPR_OFFSET+8(31)
    lwz 6, PROBE_GPR_OFFSET+12(31)
    bctrl

    stw 3, PROBE_GPR_OFFSET+0(31)
    stw 4, PROBE_GPR_OFFSET+4(31)
    stw 5, PROBE_GPR_OFFSET+8(31)
    stw 6, PROBE_GPR_OFFSET+12(31)
    mfcr 0
    stw 0, PROBE_CR_OFFSET(31)
    mfxer 0
    stw 0, PROBE_XER_OFFSET(31)
    stfd 1, PROBE_FPR_OFFSET+0(31)
    stfd 2, PROBE_FPR_OFFSET+8(31)
    stfd 3, PROBE_FPR_OFFSET+16(31)
    stfd 4, PROBE_FPR_OFFSET+24(31)
    mffs 0
    stfd 0, PROBE_FPSCR_OFFSET(31)

    lfd 0, 32(1)
    mtfsf 0xff, 0
    lwz 0, 40(1)
    mtcrf 0x38, 0
    lwz 31, 44(1)
    lwz 0, 52(1)
    mtlr 0
    addi 1, 1, 48
    blr
    .size probeTrampoline, . - probeTrampoline
    .section .note.GNU-stack, "", @progbits
