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

/* Loads the state, calls the code page and stores the state it leaves. */
void probeTrampoline(struct ProbeState* state);
#endif

#endif
