/* The register state that one test loads before its instruction runs and reads
 * back afterwards. The trampoline addresses the fields by the offsets below, so
 * the layout is fixed; the asserts keep the two in step. */
#ifndef PPC_CLIENT_PROBE_STATE_H
#define PPC_CLIENT_PROBE_STATE_H

#define PROBE_GPR_OFFSET 0
#define PROBE_XER_OFFSET 16
#define PROBE_CR_OFFSET 20
#define PROBE_FPSCR_OFFSET 24
#define PROBE_FPR_OFFSET 32
#define PROBE_CODE_OFFSET 64

/* The client's own registers while a word runs, in static memory that no
 * register the word starts with points at. */
#define SAVE_R1_OFFSET 0
#define SAVE_R2_OFFSET 4
#define SAVE_LR_OFFSET 8
#define SAVE_CR_OFFSET 12
#define SAVE_STATE_OFFSET 16
#define SAVE_ARMED_OFFSET 20
#define SAVE_R13_OFFSET 24
#define SAVE_FPSCR_OFFSET 104
#define SAVE_F14_OFFSET 112
#define SAVE_SIZE 256

#ifndef __ASSEMBLER__
#include <stddef.h>
#include <stdint.h>

struct ProbeState
{
    uint32_t gpr[4]; /* r3..r6 */
    uint32_t xer;
    uint32_t cr;
    /* The 64-bit image that mffs stores and mtfsf takes; FPSCR is its low word. */
    uint64_t fpscr;
    /* f1..f4 as raw bits: they only ever move through lfd and stfd, which keep
     * signalling NaNs and -0.0 as they are. */
    uint64_t fpr[4];
    /* Where the instruction word sits, followed by a return to the trampoline. */
    uint32_t code;
};

_Static_assert(offsetof(struct ProbeState, gpr) == PROBE_GPR_OFFSET, "gpr offset");
_Static_assert(offsetof(struct ProbeState, xer) == PROBE_XER_OFFSET, "xer offset");
_Static_assert(offsetof(struct ProbeState, cr) == PROBE_CR_OFFSET, "cr offset");
_Static_assert(offsetof(struct ProbeState, fpscr) == PROBE_FPSCR_OFFSET, "fpscr offset");
_Static_assert(offsetof(struct ProbeState, fpr) == PROBE_FPR_OFFSET, "fpr offset");
_Static_assert(offsetof(struct ProbeState, code) == PROBE_CODE_OFFSET, "code offset");

/* r1, r2, r13..r31, LR, the non-volatile CR fields, FPSCR and f14..f31: what
 * the C code around the word needs back, whatever the word did to them. */
struct ProbeSave
{
    uint32_t r1;
    uint32_t r2;
    uint32_t lr;
    uint32_t cr;
    uint32_t state;
    /* Non-zero from just before the word runs until its registers are stored:
     * a signal then is the word's. */
    volatile uint32_t armed;
    uint32_t r13to31[19];
    uint32_t padding;
    uint64_t fpscr;
    uint64_t f14to31[18];
};

_Static_assert(offsetof(struct ProbeSave, r1) == SAVE_R1_OFFSET, "r1 offset");
_Static_assert(offsetof(struct ProbeSave, r2) == SAVE_R2_OFFSET, "r2 offset");
_Static_assert(offsetof(struct ProbeSave, lr) == SAVE_LR_OFFSET, "lr offset");
_Static_assert(offsetof(struct ProbeSave, cr) == SAVE_CR_OFFSET, "cr offset");
_Static_assert(offsetof(struct ProbeSave, state) == SAVE_STATE_OFFSET, "state offset");
_Static_assert(offsetof(struct ProbeSave, armed) == SAVE_ARMED_OFFSET, "armed offset");
_Static_assert(offsetof(struct ProbeSave, r13to31) == SAVE_R13_OFFSET, "r13 offset");
_Static_assert(offsetof(struct ProbeSave, fpscr) == SAVE_FPSCR_OFFSET, "fpscr offset");
_Static_assert(offsetof(struct ProbeSave, f14to31) == SAVE_F14_OFFSET, "f14 offset");
_Static_assert(sizeof(struct ProbeSave) == SAVE_SIZE, "save size");

extern struct ProbeSave probeSave;

/* Loads the state, calls the code page and stores the state it leaves;
 * returns 0. When the word starts, every GPR but r3..r6 is 0, r1 and r2
 * included, and so is CTR; LR is the return into the trampoline. */
int probeTrampoline(struct ProbeState* state);

/* Where a signal taken while `probeSave.armed` resumes, with the signal's
 * number in r3: restores the client's registers and returns that number from
 * probeTrampoline, leaving the state untouched. */
void probeRestore(void);
#endif

#endif
