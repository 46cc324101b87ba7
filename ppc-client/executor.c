/* The code page holds the word under test followed by blr, and nothing else;
 * the trampoline calls it. A signal that the word raises is handled on a stack
 * of its own and resumes the trampoline's exit, which takes the client's
 * registers back from the save area, so nothing the word did to r1, r2 or the
 * non-volatile registers outlives it. */
#include "ppc-client/executor.h"

#include <asm/ptrace.h>
#include <errno.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

enum
{
    blrWord = 0x4E800020,
    /* Far from the program, its heap, its stack and the emulator's signal
     * return page, so that no relative or absolute branch of one word reaches
     * code that is not on this page. */
    codePageAddress = 0x20000000,
    signalStackSize = 64 * 1024
};

/* Words that are never run: each is answered with its inputs and a marker. */
struct RefusedWord
{
    uint32_t mask;
    uint32_t match;
    int marker;
};

static const struct RefusedWord refusedWords[] = {
    /* sc (primary opcode 17, whatever its other bits): a real system call with
     * the test's registers, as the client's user. */
    {0xFC000000, 0x44000000, SIGSYS},
};

static const int faultSignals[] = {SIGILL, SIGTRAP, SIGSEGV, SIGBUS, SIGFPE, SIGALRM};

struct ProbeSave probeSave; /* addressed by the trampoline */
/* The word's registers where an enabled floating-point exception trapped it;
 * trapTaken is 0 when the trap came before the word, from loading an FPSCR
 * whose exception and enable bits are both set. */
static struct ProbeState trapState;
static volatile int trapTaken;
static uint32_t* codePage;
static size_t codePageWords;
static uint8_t signalStack[signalStackSize];

/* Runs on the signal stack with the word's registers, r2 among them: it reads
 * no thread-local data and calls nothing. */
static void onSignal(int signal, siginfo_t* info, void* context)
{
    (void)info;
    if (!probeSave.armed)
    {
        if (signal == SIGALRM)
        {
            return; /* a watchdog that ran out just as its word came back */
        }
        /* A fault of the client's own: let it end the process as it would have. */
        struct sigaction standard;
        memset(&standard, 0, sizeof standard);
        standard.sa_handler = SIG_DFL;
        sigaction(signal, &standard, NULL);
        return;
    }
    probeSave.armed = 0;
    mcontext_t* registers = ((ucontext_t*)context)->uc_mcontext.uc_regs;
    const uintptr_t at = (uintptr_t)registers->gregs[PT_NIP];
    trapTaken = signal == SIGFPE && at >= (uintptr_t)codePage && at < (uintptr_t)(codePage + codePageWords);
    if (trapTaken)
    {
        /* Plain copies only: __builtin_memcpy of 8 bytes is two loads and two stores. */
        for (int index = 0; index < 4; ++index)
        {
            trapState.gpr[index] = (uint32_t)registers->gregs[PT_R3 + index];
            __builtin_memcpy(&trapState.fpr[index], &registers->fpregs.fpregs[1 + index], sizeof trapState.fpr[index]);
        }
        trapState.xer = (uint32_t)registers->gregs[PT_XER];
        trapState.cr = (uint32_t)registers->gregs[PT_CCR];
        __builtin_memcpy(&trapState.fpscr, &registers->fpregs.fpscr, sizeof trapState.fpscr);
    }
    registers->gregs[PT_NIP] = (unsigned long)(uintptr_t)probeRestore;
    registers->gregs[PT_R3] = (unsigned long)signal;
}

bool executorStart(void)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    void* page = mmap((void*)(uintptr_t)codePageAddress, // NOLINT(performance-no-int-to-ptr): the address is the point
                      (size_t)pageSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
    {
        return false;
    }
    if ((uintptr_t)page != codePageAddress)
    {
        munmap(page, (size_t)pageSize);
        errno = EADDRINUSE;
        return false;
    }
    codePage = page;
    codePageWords = (size_t)pageSize / sizeof codePage[0];

    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof signalStack;
    if (sigaltstack(&stack, NULL) != 0)
    {
        return false;
    }

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t index = 0; index < sizeof faultSignals / sizeof faultSignals[0]; ++index)
    {
        sigaction(faultSignals[index], &action, NULL);
    }
    return true;
}

/* The page as it must be when `instr` starts: the word, blr, zeros. An earlier
 * word may have stored into it; rewriting an intact page would only make an
 * emulator translate it again. */
static void preparePage(uint32_t instr)
{
    bool intact = codePage[0] == instr && codePage[1] == blrWord;
    for (size_t index = 2; intact && index < codePageWords; ++index)
    {
        intact = codePage[index] == 0;
    }
    if (intact)
    {
        return;
    }
    memset(codePage, 0, codePageWords * sizeof codePage[0]);
    codePage[0] = instr;
    codePage[1] = blrWord;
    /* The instruction cache does not see stores: push the page out and drop
     * its stale lines before it runs. */
    for (size_t index = 0; index < codePageWords; index += 8)
    {
        __asm__ volatile("dcbst 0,%0" : : "r"(codePage + index) : "memory");
    }
    __asm__ volatile("sync" : : : "memory");
    for (size_t index = 0; index < codePageWords; index += 8)
    {
        __asm__ volatile("icbi 0,%0" : : "r"(codePage + index) : "memory");
    }
    __asm__ volatile("sync\n\tisync" : : : "memory");
}

static void setWatchdog(long seconds)
{
    struct itimerval timer;
    memset(&timer, 0, sizeof timer);
    timer.it_value.tv_sec = seconds;
    setitimer(ITIMER_REAL, &timer, NULL);
}

int executeInstruction(uint32_t instr, struct ProbeState* state)
{
    for (size_t index = 0; index < sizeof refusedWords / sizeof refusedWords[0]; ++index)
    {
        if ((instr & refusedWords[index].mask) == refusedWords[index].match)
        {
            return refusedWords[index].marker;
        }
    }
    preparePage(instr);

    struct ProbeState work = *state;
    work.code = (uint32_t)(uintptr_t)codePage;
    setWatchdog(1);
    const int fault = probeTrampoline(&work);
    setWatchdog(0);
    if (fault == SIGFPE && trapTaken)
    {
        /* An enabled exception: the registers as they stand at the trap. */
        trapState.code = state->code;
        trapState.fpscr &= 0xFFFFFFFF;
        *state = trapState;
        return fault;
    }
    if (fault != 0)
    {
        return fault;
    }
    work.code = state->code;
    *state = work;
    return 0;
}
