/* The register state that one test loads before its instruction runs and reads
 * back afterwards, the client's own registers kept while it runs, and the code
 * page that runs it. The trampoline addresses the fields by the offsets below,
 * so the layout is fixed; the asserts keep the two in step. */
#ifndef PPC_CLIENT_PROBE_STATE_H
#define PPC_CLIENT_PROBE_STATE_H

/* The code page sits at a fixed address, known to the trampoline as an
 * immediate: no pointer to it lies in memory for a word to overwrite. Nothing
 * else is mapped within a branch's reach of it (executorStart sees to that). */
#define PROBE_CODE_PAGE 0x20000000
/* The page: a preamble that points LR and CTR at the exit, the word, the exit
 * (which rebuilds the trampoline's address from immediates and branches there
 * through CTR), then zeros. */
#define PROBE_WORD_INDEX 5
#define PROBE_EXIT_INDEX 6
#define PROBE_PAGE_USED 10

#define PROBE_GPR_OFFSET 0
#define PROBE_XER_OFFSET 16
#define PROBE_CR_OFFSET 20
#define PROBE_FPSCR_OFFSET 24
#define PROBE_FPR_OFFSET 32

/* The client's own registers while a word runs: in static memory that no
 * register the word starts with points at, and those up to SAVE_CHECKED_SIZE
 * written twice, to places a page apart, so that a word that changed one copy
 * is seen before either is used. */
#define SAVE_R1_OFFSET 0
#define SAVE_R2_OFFSET 4
#define SAVE_LR_OFFSET 8
#define SAVE_CR_OFFSET 12
#define SAVE_R13_OFFSET 16
#define SAVE_FPSCR_OFFSET 96
#define SAVE_F14_OFFSET 104
#define SAVE_SIZE 248
/* The part kept twice and compared: the registers that hold addresses. The
 * floating-point ones are data that the client's C code does not use. */
#define SAVE_CHECKED_SIZE SAVE_FPSCR_OFFSET

/* The status with which the client ends when it finds its saved registers
 * changed: it cannot vouch for anything it would send after that. */
#define PROBE_EXIT_CORRUPTED 3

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
};

_Static_assert(offsetof(struct ProbeState, gpr) == PROBE_GPR_OFFSET, "gpr offset");
_Static_assert(offsetof(struct ProbeState, xer) == PROBE_XER_OFFSET, "xer offset");
_Static_assert(offsetof(struct ProbeState, cr) == PROBE_CR_OFFSET, "cr offset");
_Static_assert(offsetof(struct ProbeState, fpscr) == PROBE_FPSCR_OFFSET, "fpscr offset");
_Static_assert(offsetof(struct ProbeState, fpr) == PROBE_FPR_OFFSET, "fpr offset");

/* r1, r2, r13..r31, LR, the non-volatile CR fields, FPSCR and f14..f31: what
 * the C code around the word needs back, whatever the word did to them. */
struct ProbeSave
{
    uint32_t r1;
    uint32_t r2;
    uint32_t lr;
    uint32_t cr;
    uint32_t r13to31[19];
    uint32_t padding;
    uint64_t fpscr;
    uint64_t f14to31[18];
};

_Static_assert(offsetof(struct ProbeSave, r1) == SAVE_R1_OFFSET, "r1 offset");
_Static_assert(offsetof(struct ProbeSave, r2) == SAVE_R2_OFFSET, "r2 offset");
_Static_assert(offsetof(struct ProbeSave, lr) == SAVE_LR_OFFSET, "lr offset");
_Static_assert(offsetof(struct ProbeSave, cr) == SAVE_CR_OFFSET, "cr offset");
_Static_assert(offsetof(struct ProbeSave, r13to31) == SAVE_R13_OFFSET, "r13 offset");
_Static_assert(offsetof(struct ProbeSave, fpscr) == SAVE_FPSCR_OFFSET, "fpscr offset");
_Static_assert(offsetof(struct ProbeSave, f14to31) == SAVE_F14_OFFSET, "f14 offset");
_Static_assert(sizeof(struct ProbeSave) == SAVE_SIZE, "save size");

/* Addressed by the trampoline by their symbols. */
extern struct ProbeState probeState;
extern struct ProbeSave probeSave;
extern struct ProbeSave probeSaveCopy;
/* Non-zero from just before the word runs until its registers are stored: a
 * signal then is the word's. */
extern volatile uint32_t probeArmed;

/* Loads probeState, runs the code page and stores into probeState the state it
 * leaves; returns 0. When the word starts, every GPR but r3..r6 is 0, r1 and r2
 * included, and LR and CTR hold the page's exit. Ends the process with
 * PROBE_EXIT_CORRUPTED and a line on standard output when the two copies of
 * the saved registers differ afterwards. */
int probeTrampoline(void);

/* Where the trampoline's exit on the code page branches to. */
void probeReturn(void);

/* Where a signal taken while `probeArmed` resumes, with the signal's number in
 * r3: restores the client's registers (after the same check) and returns that
 * number from probeTrampoline, leaving probeState as the word found it. */
void probeRestore(void);
#endif

#endif
