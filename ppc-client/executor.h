/* Executes one instruction word for real against a register state, and turns
 * a fault of the word into a marker instead of the end of the run. */
#ifndef PPC_CLIENT_EXECUTOR_H
#define PPC_CLIENT_EXECUTOR_H

#include "ppc-client/probe_state.h"

#include <stdbool.h>
#include <stdint.h>

/* Maps the code page at its fixed address with nothing else within a branch's
 * reach, and installs the fault handlers on a stack of their own; false (with
 * errno set) when any of it cannot be had. */
bool executorStart(void);

/* Runs `instr` with the registers of probeState, where the caller puts them,
 * and leaves there the registers it produced: each test copies them in and
 * out once. Returns 0, or the signal that stopped the word (SIGILL, SIGTRAP,
 * SIGSEGV, SIGBUS, SIGFPE, or SIGALRM for a word that did not come back within
 * half a second to a second), or SIGSYS for a system call word and SIGSEGV for
 * a word that stores, which are never run; after a fault probeState is left as
 * it was given, but for SIGFPE from the word itself (an enabled floating-point
 * exception), after which it holds the registers and FPSCR at the trap; -1 (with errno set) when the code page cannot
 * be rewritten. Does not return when the word changed the client's saved registers (see probeTrampoline). */
int executeInstruction(uint32_t instr);

#endif
