/* Runs one instruction word against a loaded register state.
 *
 * probeTrampoline(): the client's own registers go to probeSave, and those
 * that hold addresses (r1, r2, LR, CR and r13-r31) to probeSaveCopy as well, a
 * page apart; both are reached by their absolute addresses and by no register
 * the word starts with: the word begins with r3..r6 from the test
 * and every other GPR zero, so it cannot find the stack, the thread pointer,
 * the state or the save areas through them. The state's registers are loaded
 * last, just before the branch into the code page, and read back first after
 * it, so that nothing of our own touches CR, XER or FPSCR in between.
 *
 * The way back does not depend on anything the word can write: the page's
 * exit rebuilds probeReturn's address from immediates, and probeReturn finds
 * the state and the save areas the same way. Before a single saved register
 * is used, on the way out of a word that returned and of one that faulted
 * alike, the two copies of those registers are compared: one word stores at most 128 bytes in a
 * row and cannot change both, so a difference means it changed one, and the
 * client stops with a line rather than go on with registers it cannot trust. */
#include "ppc-client/probe_state.h"

    .machine ppc
    .text
    .align 2
    .globl probeTrampoline
    .type probeTrampoline, @function
probeTrampoline:
    lis 12, probeSave@ha
    addi 12, 12, probeSave@l
    lis 11, probeSaveCopy@ha
    addi 11, 11, probeSaveCopy@l
    mflr 0
    mfcr 10
    .irp area, 12, 11
    stw 1, SAVE_R1_OFFSET(\area)
    stw 2, SAVE_R2_OFFSET(\area)
    stw 0, SAVE_LR_OFFSET(\area)
    stw 10, SAVE_CR_OFFSET(\area)
    /* One store each rather than stmw, which an emulator runs through a
     * helper a word at a time. */
    .irp reg, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    stw \reg, SAVE_R13_OFFSET+4*(\reg-13)(\area)
    .endr
    .endr
    mffs 0
    stfd 0, SAVE_FPSCR_OFFSET(12)
    .irp reg, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    stfd \reg, SAVE_F14_OFFSET+8*(\reg-14)(12)
    .endr

    lis 31, probeState@ha
    addi 31, 31, probeState@l
    lis 12, probeArmed@ha
    li 0, 1
    stw 0, probeArmed@l(12)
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
    lis 0, PROBE_CODE_PAGE@h
    ori 0, 0, PROBE_CODE_PAGE@l
    mtctr 0
    .irp reg, 0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    li \reg, 0
    .endr
    bctr
    .size probeTrampoline, . - probeTrampoline

    /* From the page's exit. None of these touches CR, XER or FPSCR before
     * they are read. */
    .globl probeReturn
    .type probeReturn, @function
probeReturn:
    lis 12, probeArmed@ha
    li 0, 0
    stw 0, probeArmed@l(12)
    lis 31, probeState@ha
    addi 31, 31, probeState@l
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
    .size probeReturn, . - probeReturn

    /* r3 is the value to return; the signal handler clears probeArmed itself. */
    .globl probeRestore
    .type probeRestore, @function
probeRestore:
    lis 12, probeSave@ha
    addi 12, 12, probeSave@l
    lis 11, probeSaveCopy@ha
    addi 11, 11, probeSaveCopy@l
    /* Unrolled, without a branch per word. */
    .if SAVE_CHECKED_SIZE != 96
    .error "the comparison below covers 96 bytes"
    .endif
    li 10, 0
    .irp offset, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 88, 92
    lwz 9, \offset(12)
    lwz 8, \offset(11)
    xor 9, 9, 8
    or 10, 10, 9
    .endr
    cmpwi 10, 0
    bne- probeCorrupted

    lwz 1, SAVE_R1_OFFSET(12)
    lwz 2, SAVE_R2_OFFSET(12)
    .irp reg, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    lwz \reg, SAVE_R13_OFFSET+4*(\reg-13)(12)
    .endr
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

    /* Nothing here reads memory that a word can write: the line is read-only
     * data, and the process ends on the spot (write, then exit_group). */
    .type probeCorrupted, @function
probeCorrupted:
    li 0, 4
    li 3, 1
    lis 4, corruptedLine@ha
    addi 4, 4, corruptedLine@l
    li 5, corruptedLineEnd - corruptedLine
    sc
    li 0, 234
    li 3, PROBE_EXIT_CORRUPTED
    sc
    b probeCorrupted
    .size probeCorrupted, . - probeCorrupted

    .section .rodata
corruptedLine:
    .ascii "A test word changed the client's saved registers: stopping, since no later result could be trusted\n"
corruptedLineEnd:

    .section .note.GNU-stack, "", @progbits
