/* Runs one instruction word against a loaded register state.
 *
 * probeTrampoline(state): r3 points at a struct ProbeState. The client's own
 * registers go to probeSave, which is reached by its absolute address and by
 * no register the word starts with: the word begins with r3..r6 from the test
 * and every other GPR zero, so it cannot find the stack, the thread pointer or
 * the state through them. The state's registers are loaded last, just before
 * the call into the code page (the word under test, then blr), and read back
 * first after it, so that nothing of our own touches CR, XER or FPSCR in
 * between. Everything the C code needs comes back from probeSave, on the way
 * out of a word that returned and of one that faulted alike. */
#include "ppc-client/probe_state.h"

    .machine ppc
    .text
    .align 2
    .globl probeTrampoline
    .type probeTrampoline, @function
probeTrampoline:
    lis 12, probeSave@ha
    addi 12, 12, probeSave@l
    stw 1, SAVE_R1_OFFSET(12)
    stw 2, SAVE_R2_OFFSET(12)
    mflr 0
    stw 0, SAVE_LR_OFFSET(12)
    mfcr 0
    stw 0, SAVE_CR_OFFSET(12)
    stw 3, SAVE_STATE_OFFSET(12)
    stmw 13, SAVE_R13_OFFSET(12)
    mffs 0
    stfd 0, SAVE_FPSCR_OFFSET(12)
    .irp reg, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    stfd \reg, SAVE_F14_OFFSET+8*(\reg-14)(12)
    .endr

    mr 31, 3
    lwz 0, PROBE_CODE_OFFSET(31)
    mtlr 0
    li 0, 0
    mtctr 0
    li 0, 1
    stw 0, SAVE_ARMED_OFFSET(12)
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
    .irp reg, 0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    li \reg, 0
    .endr
    blrl

    /* None of these touches CR, XER or FPSCR before they are read. */
    lis 12, probeSave@ha
    addi 12, 12, probeSave@l
    li 0, 0
    stw 0, SAVE_ARMED_OFFSET(12)
    lwz 31, SAVE_STATE_OFFSET(12)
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
    li 3, 0
    .size probeTrampoline, . - probeTrampoline

    .globl probeRestore
    .type probeRestore, @function
probeRestore:
    lis 12, probeSave@ha
    addi 12, 12, probeSave@l
    lwz 1, SAVE_R1_OFFSET(12)
    lwz 2, SAVE_R2_OFFSET(12)
    lmw 13, SAVE_R13_OFFSET(12)
    .irp reg, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    lfd \reg, SAVE_F14_OFFSET+8*(\reg-14)(12)
    .endr
    lfd 0, SAVE_FPSCR_OFFSET(12)
    mtfsf 0xff, 0
    lwz 0, SAVE_CR_OFFSET(12)
    mtcrf 0x38, 0
    lwz 0, SAVE_LR_OFFSET(12)
    mtlr 0
    blr
    .size probeRestore, . - probeRestore

    .section .note.GNU-stack, "", @progbits
