/* The code page holds a preamble, the word under test and an exit, and
 * nothing else; the trampoline branches to it. A signal that the word raises
 * is handled on a stack of its own and resumes the trampoline's exit, which
 * takes the client's registers back from the save area, so nothing the word
 * did to r1, r2 or the non-volatile registers outlives it.
 *
 * What a word cannot do, and why:
 * - Make a system call: sc is never run.
 * - Write memory: a word that stores is never run either, since every byte
 *   it could reach that is mapped at all is the client's own; and the code
 *   page is read-only while a word runs.
 * - Leave by a path of its choosing: the exit takes no register the word can
 *   write, LR and CTR both hold the exit when the word starts, and no code or
 *   data but the page lies within reach of a relative branch from it or of an
 *   absolute one: those ranges are reserved, unreadable, so a branch there
 *   faults and is marked.
 * - Run longer than a second: a watchdog tick that finds the same word
 *   running as the tick before stops it. */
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
    branchReach = 32 * 1024 * 1024, /* of b and ba, either way */
    signalStackSize = 64 * 1024,
    watchdogTickMs = 500
};

/* The primary opcode alone; with the X-form extended opcode (bits 21-30); with
 * the 6-bit one of the quantized indexed loads and stores (bits 25-30). */
#define primaryMask 0xFC000000u
#define extendedMask 0xFC0007FEu
#define quantizedMask 0xFC00007Eu

#define PRIMARY(opcode) ((uint32_t)(opcode) << 26)
#define EXTENDED(opcode, xo) (PRIMARY(opcode) | (uint32_t)(xo) << 1)

/* Words that are never run: each is answered with its inputs and a marker. */
struct RefusedWord
{
    uint32_t mask;
    uint32_t match;
    int marker;
};

/* A word that stores is matched by its opcodes alone, whatever its other bits:
 * an emulator may well run a form that the manual calls invalid. The list
 * holds every store of the architecture's 32- and 64-bit books, the vector
 * ones and the 750CL's own, not only those the 750CL has, so that a wider
 * model under the same client gains no hole. Marked as a store to memory
 * that is not there. */
// clang-format off
static const struct RefusedWord refusedWords[] = {
    /* sc (primary opcode 17, whatever its other bits): a real system call with
     * the test's registers, as the client's user. */
    {primaryMask,   PRIMARY(17),        SIGSYS},
    {primaryMask,   PRIMARY(36),        SIGSEGV}, /* stw */
    {primaryMask,   PRIMARY(37),        SIGSEGV}, /* stwu */
    {primaryMask,   PRIMARY(38),        SIGSEGV}, /* stb */
    {primaryMask,   PRIMARY(39),        SIGSEGV}, /* stbu */
    {primaryMask,   PRIMARY(44),        SIGSEGV}, /* sth */
    {primaryMask,   PRIMARY(45),        SIGSEGV}, /* sthu */
    {primaryMask,   PRIMARY(47),        SIGSEGV}, /* stmw */
    {primaryMask,   PRIMARY(52),        SIGSEGV}, /* stfs */
    {primaryMask,   PRIMARY(53),        SIGSEGV}, /* stfsu */
    {primaryMask,   PRIMARY(54),        SIGSEGV}, /* stfd */
    {primaryMask,   PRIMARY(55),        SIGSEGV}, /* stfdu */
    {primaryMask,   PRIMARY(60),        SIGSEGV}, /* psq_st (and vector stores of later books) */
    {primaryMask,   PRIMARY(61),        SIGSEGV}, /* psq_stu (and vector stores of later books) */
    {primaryMask,   PRIMARY(62),        SIGSEGV}, /* std, stdu, stq */
    {quantizedMask, EXTENDED(4, 7),      SIGSEGV}, /* psq_stx */
    {quantizedMask, EXTENDED(4, 39),     SIGSEGV}, /* psq_stux */
    {extendedMask,  EXTENDED(4, 1014),   SIGSEGV}, /* dcbz_l */
    {extendedMask,  EXTENDED(31, 151),  SIGSEGV}, /* stwx */
    {extendedMask,  EXTENDED(31, 183),  SIGSEGV}, /* stwux */
    {extendedMask,  EXTENDED(31, 215),  SIGSEGV}, /* stbx */
    {extendedMask,  EXTENDED(31, 247),  SIGSEGV}, /* stbux */
    {extendedMask,  EXTENDED(31, 407),  SIGSEGV}, /* sthx */
    {extendedMask,  EXTENDED(31, 439),  SIGSEGV}, /* sthux */
    {extendedMask,  EXTENDED(31, 662),  SIGSEGV}, /* stwbrx */
    {extendedMask,  EXTENDED(31, 918),  SIGSEGV}, /* sthbrx */
    {extendedMask,  EXTENDED(31, 661),  SIGSEGV}, /* stswx */
    {extendedMask,  EXTENDED(31, 725),  SIGSEGV}, /* stswi */
    {extendedMask,  EXTENDED(31, 663),  SIGSEGV}, /* stfsx */
    {extendedMask,  EXTENDED(31, 695),  SIGSEGV}, /* stfsux */
    {extendedMask,  EXTENDED(31, 727),  SIGSEGV}, /* stfdx */
    {extendedMask,  EXTENDED(31, 759),  SIGSEGV}, /* stfdux */
    {extendedMask,  EXTENDED(31, 983),  SIGSEGV}, /* stfiwx */
    {extendedMask,  EXTENDED(31, 919),  SIGSEGV}, /* stfdpx */
    {extendedMask,  EXTENDED(31, 150),  SIGSEGV}, /* stwcx. */
    {extendedMask,  EXTENDED(31, 694),  SIGSEGV}, /* stbcx. */
    {extendedMask,  EXTENDED(31, 726),  SIGSEGV}, /* sthcx. */
    {extendedMask,  EXTENDED(31, 214),  SIGSEGV}, /* stdcx. */
    {extendedMask,  EXTENDED(31, 182),  SIGSEGV}, /* stqcx. */
    {extendedMask,  EXTENDED(31, 1014), SIGSEGV}, /* dcbz */
    {extendedMask,  EXTENDED(31, 758),  SIGSEGV}, /* dcba */
    {extendedMask,  EXTENDED(31, 470),  SIGSEGV}, /* dcbi */
    {extendedMask,  EXTENDED(31, 438),  SIGSEGV}, /* ecowx */
    {extendedMask,  EXTENDED(31, 149),  SIGSEGV}, /* stdx */
    {extendedMask,  EXTENDED(31, 181),  SIGSEGV}, /* stdux */
    {extendedMask,  EXTENDED(31, 660),  SIGSEGV}, /* stdbrx */
    {extendedMask,  EXTENDED(31, 710),  SIGSEGV}, /* stwat */
    {extendedMask,  EXTENDED(31, 742),  SIGSEGV}, /* stdat */
    {extendedMask,  EXTENDED(31, 902),  SIGSEGV}, /* paste. */
    {extendedMask,  EXTENDED(31, 135),  SIGSEGV}, /* stvebx */
    {extendedMask,  EXTENDED(31, 167),  SIGSEGV}, /* stvehx */
    {extendedMask,  EXTENDED(31, 199),  SIGSEGV}, /* stvewx */
    {extendedMask,  EXTENDED(31, 231),  SIGSEGV}, /* stvx */
    {extendedMask,  EXTENDED(31, 487),  SIGSEGV}, /* stvxl */
    {extendedMask,  EXTENDED(31, 647),  SIGSEGV}, /* stvlx */
    {extendedMask,  EXTENDED(31, 679),  SIGSEGV}, /* stvrx */
    {extendedMask,  EXTENDED(31, 903),  SIGSEGV}, /* stvlxl */
    {extendedMask,  EXTENDED(31, 935),  SIGSEGV}, /* stvrxl */
    {extendedMask,  EXTENDED(31, 140),  SIGSEGV}, /* stxsiwx */
    {extendedMask,  EXTENDED(31, 652),  SIGSEGV}, /* stxsspx */
    {extendedMask,  EXTENDED(31, 716),  SIGSEGV}, /* stxsdx */
    {extendedMask,  EXTENDED(31, 908),  SIGSEGV}, /* stxvw4x */
    {extendedMask,  EXTENDED(31, 940),  SIGSEGV}, /* stxvh8x */
    {extendedMask,  EXTENDED(31, 972),  SIGSEGV}, /* stxvd2x */
    {extendedMask,  EXTENDED(31, 1004), SIGSEGV}, /* stxvb16x */
    {extendedMask,  EXTENDED(31, 396),  SIGSEGV}, /* stxvx */
    {extendedMask,  EXTENDED(31, 397),  SIGSEGV}, /* stxvl */
    {extendedMask,  EXTENDED(31, 429),  SIGSEGV}, /* stxvll */
    {extendedMask,  EXTENDED(31, 909),  SIGSEGV}, /* stxsibx */
    {extendedMask,  EXTENDED(31, 941),  SIGSEGV}, /* stxsihx */
    {extendedMask,  EXTENDED(31, 981),  SIGSEGV}, /* stbcix */
    {extendedMask,  EXTENDED(31, 949),  SIGSEGV}, /* sthcix */
    {extendedMask,  EXTENDED(31, 917),  SIGSEGV}, /* stwcix */
    {extendedMask,  EXTENDED(31, 1013), SIGSEGV}, /* stdcix */
    {extendedMask,  EXTENDED(31, 223),  SIGSEGV}, /* stbepx */
    {extendedMask,  EXTENDED(31, 415),  SIGSEGV}, /* sthepx */
    {extendedMask,  EXTENDED(31, 159),  SIGSEGV}, /* stwepx */
    {extendedMask,  EXTENDED(31, 157),  SIGSEGV}, /* stdepx */
    {extendedMask,  EXTENDED(31, 735),  SIGSEGV}, /* stfdepx */
    {extendedMask,  EXTENDED(31, 1023), SIGSEGV}, /* dcbzep */
};
// clang-format on

/* The rows above as two lookups, made once: by primary opcode, and for the
 * two primary opcodes with extended ones (4 and 31) by the 10-bit one. */
static uint8_t refusedByPrimary[64];
static uint8_t refusedByExtended[2][1024];

static const int faultSignals[] = {SIGILL, SIGTRAP, SIGSEGV, SIGBUS, SIGFPE, SIGALRM};

/* Addressed by the trampoline. The two save areas are a page apart, farther
 * than any one word stores. */
struct ProbeState probeState;
struct ProbeSave probeSave __attribute__((aligned(4096)));
struct ProbeSave probeSaveCopy __attribute__((aligned(4096)));
volatile uint32_t probeArmed;
/* The word's registers where an enabled floating-point exception trapped it;
 * trapTaken is 0 when the trap came before the word, from the trampoline's
 * loading of an FPSCR whose exception and enable bits are both set. */
static struct ProbeState trapState;
static volatile int trapTaken;

static uint32_t* const codePage = (uint32_t*)(uintptr_t)PROBE_CODE_PAGE; // NOLINT(performance-no-int-to-ptr)
static size_t codePageWords;
/* The page as every word finds it, the word's own slot aside; the check reads
 * the zeros after it four words at a time from pageCheckedFirst. */
enum
{
    pageCheckedFirst = (PROBE_PAGE_USED + 3) / 4 * 4
};
static uint32_t pageImage[pageCheckedFirst];
/* The watchdog's count of words started, and the count its last tick saw. */
static volatile uint32_t wordsStarted;
static volatile uint32_t wordsAtLastTick;
static bool watchdogRunning;

/* Runs on the signal stack with the word's registers, r2 among them: it reads
 * no thread-local data and calls nothing but sigaction. */
static void onSignal(int signal, siginfo_t* info, void* context)
{
    (void)info;
    if (signal == SIGALRM)
    {
        /* A word is stopped by the first tick that finds it already running at
         * the tick before: after half a second to a second. */
        const uint32_t started = wordsStarted;
        const bool sameWord = started == wordsAtLastTick;
        wordsAtLastTick = started;
        if (!probeArmed || !sameWord)
        {
            return;
        }
    }
    else if (!probeArmed)
    {
        /* A fault of the client's own: let it end the process as it would have. */
        struct sigaction standard;
        memset(&standard, 0, sizeof standard);
        standard.sa_handler = SIG_DFL;
        sigaction(signal, &standard, NULL);
        return;
    }
    probeArmed = 0;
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

/* Maps [start, end) unreadable, exactly there, or fails. */
static bool reserve(uintptr_t start, uintptr_t end)
{
    void* wanted = (void*)start; // NOLINT(performance-no-int-to-ptr): the address is the point
    void* got = mmap(wanted, end - start, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (got == MAP_FAILED)
    {
        return false;
    }
    if (got != wanted)
    {
        munmap(got, end - start);
        errno = EADDRINUSE;
        return false;
    }
    return true;
}

static uint32_t addis(unsigned reg, uint32_t value)
{
    return 0x3C000000u | reg << 21 | value >> 16;
}

static uint32_t ori(unsigned reg, uint32_t value)
{
    return 0x60000000u | reg << 21 | reg << 16 | (value & 0xFFFF);
}

static void buildPageImage(void)
{
    const uint32_t mtlr0 = 0x7C0803A6;
    const uint32_t mtctr0 = 0x7C0903A6;
    const uint32_t li0zero = 0x38000000;
    const uint32_t bctr = 0x4E800420;
    const uint32_t exitAddress = PROBE_CODE_PAGE + 4 * PROBE_EXIT_INDEX;
    const uint32_t back = (uint32_t)(uintptr_t)probeReturn;
    const uint32_t image[pageCheckedFirst] = {
        addis(0, exitAddress), ori(0, exitAddress), mtlr0,  mtctr0, li0zero, 0, /* the word */
        addis(0, back),        ori(0, back),        mtctr0, bctr,
    };
    _Static_assert(PROBE_WORD_INDEX == 5 && PROBE_EXIT_INDEX == 6, "the image above");
    memcpy(pageImage, image, sizeof pageImage);
}

static void buildRefusals(void)
{
    for (size_t index = 0; index < sizeof refusedWords / sizeof refusedWords[0]; ++index)
    {
        const struct RefusedWord* row = &refusedWords[index];
#ifdef PROBE_RUN_STORES
        /* A build for the tests alone, which shows that the checks behind the
         * refusal hold by themselves. */
        if (row->marker == SIGSEGV)
        {
            continue;
        }
#endif
        const uint32_t primary = row->match >> 26;
        const uint32_t extended = (row->match >> 1) & 0x3FF;
        uint8_t* byExtended = refusedByExtended[primary == 31 ? 1 : 0];
        if (row->mask == primaryMask)
        {
            refusedByPrimary[primary] = (uint8_t)row->marker;
        }
        else if (row->mask == extendedMask)
        {
            byExtended[extended] = (uint8_t)row->marker;
        }
        else /* quantizedMask: every 10-bit opcode that ends in the 6-bit one */
        {
            for (uint32_t high = 0; high < 16; ++high)
            {
                byExtended[high << 6 | (extended & 0x3F)] = (uint8_t)row->marker;
            }
        }
    }
}

static int refusalOf(uint32_t instr)
{
    const uint32_t primary = instr >> 26;
    if (refusedByPrimary[primary] != 0)
    {
        return refusedByPrimary[primary];
    }
    if (primary != 4 && primary != 31)
    {
        return 0;
    }
    return refusedByExtended[primary == 31 ? 1 : 0][(instr >> 1) & 0x3FF];
}

bool executorStart(void)
{
    const uintptr_t pageSize = (uintptr_t)sysconf(_SC_PAGESIZE);
    /* Where a relative branch from the page lands, and where an absolute one
     * does (the top page is the emulator's own and cannot be mapped). */
    if (!reserve(PROBE_CODE_PAGE - branchReach, PROBE_CODE_PAGE + pageSize + branchReach) ||
        !reserve(pageSize, branchReach) || !reserve(0xFE000000u, UINTPTR_MAX - pageSize + 1))
    {
        return false;
    }
    void* page = mmap(codePage, pageSize, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (page != codePage)
    {
        return false;
    }
    codePageWords = pageSize / sizeof codePage[0];
    buildPageImage();
    buildRefusals();

    /* A word that points r1 into the signal stack gets its signal frame
     * written below r1: a guard page below the stack ends that in a fault of
     * the client's own, not a write into its data. */
    uint8_t* stackArea =
        mmap(NULL, pageSize + signalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stackArea == MAP_FAILED || mprotect(stackArea, pageSize, PROT_NONE) != 0)
    {
        return false;
    }
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = stackArea + pageSize;
    stack.ss_size = signalStackSize;
    if (sigaltstack(&stack, NULL) != 0)
    {
        return false;
    }

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onSignal;
    /* The watchdog ticks while the client waits for the server, too. */
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t index = 0; index < sizeof faultSignals / sizeof faultSignals[0]; ++index)
    {
        sigaction(faultSignals[index], &action, NULL);
    }
    return true;
}

static void flushLines(size_t first, size_t end)
{
    /* The instruction cache does not see stores: push the words out and drop
     * their stale lines before they run. */
    for (size_t index = first; index < end; index += 8)
    {
        __asm__ volatile("dcbst 0,%0" : : "r"(codePage + index) : "memory");
    }
    __asm__ volatile("sync" : : : "memory");
    for (size_t index = first; index < end; index += 8)
    {
        __asm__ volatile("icbi 0,%0" : : "r"(codePage + index) : "memory");
    }
    __asm__ volatile("sync\n\tisync" : : : "memory");
}

/* True when the page holds the image, whatever its word slot; with
 * `wholePage`, the zeros after it too. */
static bool pageIntact(bool wholePage)
{
    uint32_t differ = 0;
    for (size_t index = 0; index < pageCheckedFirst; ++index)
    {
        differ |= index == PROBE_WORD_INDEX ? 0 : codePage[index] ^ pageImage[index];
    }
    for (size_t index = pageCheckedFirst; wholePage && index < codePageWords; index += 4)
    {
        differ |= codePage[index] | codePage[index + 1] | codePage[index + 2] | codePage[index + 3];
    }
    return differ == 0;
}

/* The page as it must be when `instr` starts; false (with errno set) when it
 * cannot be written. The word cannot store into the page, which is read-only
 * but for the moment its word slot changes, and that is when it is checked
 * whole; before every other test its image is. Rewritten only when the word
 * changes, since that makes an emulator translate the page again. */
static bool preparePage(uint32_t instr)
{
    if (codePage[PROBE_WORD_INDEX] == instr && pageIntact(false))
    {
        return true;
    }
    const size_t pageBytes = codePageWords * sizeof codePage[0];
    if (mprotect(codePage, pageBytes, PROT_READ | PROT_WRITE) != 0)
    {
        return false;
    }
    const bool whole = pageIntact(true);
    if (!whole)
    {
        memset(codePage, 0, pageBytes);
        memcpy(codePage, pageImage, sizeof pageImage);
    }
    codePage[PROBE_WORD_INDEX] = instr;
    if (mprotect(codePage, pageBytes, PROT_READ | PROT_EXEC) != 0)
    {
        return false;
    }
    flushLines(whole ? PROBE_WORD_INDEX : 0, whole ? PROBE_WORD_INDEX + 1 : codePageWords);
    return true;
}

static void startWatchdog(void)
{
    struct itimerval timer;
    memset(&timer, 0, sizeof timer);
    timer.it_value.tv_usec = watchdogTickMs * 1000;
    timer.it_interval.tv_usec = watchdogTickMs * 1000;
    watchdogRunning = setitimer(ITIMER_REAL, &timer, NULL) == 0;
}

int executeInstruction(uint32_t instr)
{
    const int refusal = refusalOf(instr);
    if (refusal != 0)
    {
        return refusal;
    }
    if (!watchdogRunning)
    {
        startWatchdog();
    }
    if (!preparePage(instr))
    {
        return -1;
    }

    wordsStarted = wordsStarted + 1;
    const int fault = probeTrampoline();
    if (fault == SIGFPE && trapTaken)
    {
        /* An enabled exception: the registers as they stand at the trap. */
        trapState.fpscr &= 0xFFFFFFFF;
        probeState = trapState;
    }
    return fault;
}
