/* The code page holds the word under test followed by blr; the trampoline calls
 * it. A faulting word leaves the trampoline through siglongjmp, which restores
 * the stack pointer and the non-volatile registers that the word may have lost. */
#include "ppc-client/executor.h"

#include <setjmp.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

enum
{
    blrWord = 0x4E800020
};

static const int faultSignals[] = {SIGILL, SIGTRAP, SIGSEGV, SIGBUS, SIGFPE, SIGALRM};

static uint32_t* codePage;
static uint32_t loadedWord;
static bool pageHoldsWord;
static sigjmp_buf faultJump;
static volatile sig_atomic_t inTest;

static void onFault(int signal)
{
    if (!inTest)
    {
        /* A fault of the client's own: let it end the process as it would have. */
        struct sigaction standard;
        memset(&standard, 0, sizeof standard);
        standard.sa_handler = SIG_DFL;
        sigaction(signal, &standard, NULL);
        if (signal == SIGALRM)
        {
            raise(signal);
        }
        return;
    }
    inTest = 0;
    siglongjmp(faultJump, signal);
}

bool executorStart(void)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    void* page = mmap(NULL, (size_t)pageSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
    {
        return false;
    }
    codePage = page;
    codePage[1] = blrWord;

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onFault;
    sigemptyset(&action.sa_mask);
    for (size_t index = 0; index < sizeof faultSignals / sizeof faultSignals[0]; ++index)
    {
        sigaction(faultSignals[index], &action, NULL);
    }
    return true;
}

/* The instruction cache does not see stores: push the word out and drop the
 * stale line before it runs. */
static void placeWord(uint32_t instr)
{
    codePage[0] = instr;
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%0\n\tsync\n\tisync" : : "r"(codePage) : "memory");
    loadedWord = instr;
    pageHoldsWord = true;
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
    /* Rewriting the page makes an emulator translate it again, and a test
     * file runs the same few words over many inputs. */
    if (!pageHoldsWord || loadedWord != instr)
    {
        placeWord(instr);
    }

    struct ProbeState work = *state;
    work.code = (uint32_t)(uintptr_t)codePage;

    const int fault = sigsetjmp(faultJump, 1);
    if (fault != 0)
    {
        setWatchdog(0);
        return fault;
    }
    setWatchdog(1);
    inTest = 1;
    probeTrampoline(&work);
    inTest = 0;
    setWatchdog(0);

    work.code = state->code;
    *state = work;
    return 0;
}
