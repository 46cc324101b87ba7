/* ppc-test-client: the console's side of the relay, on a PowerPC CPU.
 *
 *   ppc-test-client [HOST [PORT]]     (default 127.0.0.1 8008)
 *   ppc-test-client --help | --version
 *
 * Answers the server's Version with its own, runs every ExecuteTest word for
 * real and sends back the registers it left, and stops at TestsFinished.
 * aux1 carries FPSCR both ways (loaded before the word runs, read after it);
 * aux2 comes back 0 when the word ran, or the number of the signal it raised,
 * or SIGSYS's for a system call word, which is never run, with every other
 * register as it was sent; after SIGFPE (an enabled floating-point exception)
 * the registers and FPSCR as they stood at the trap. */
#include "ppc-client/executor.h"
#include "ppc-client/wire.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum
{
    connectAttempts = 100, /* 100 ms apart: a server started alongside has 10 s to listen */
    progressIntervalMs = 1000,
    exitFailed = 1,
    exitCommandLine = 2
};

static const char usage[] = "Usage: ppc-test-client [HOST [PORT]]\n"
                            "       ppc-test-client --help | --version\n"
                            "\n"
                            "The console's side of the relay on a 32-bit PowerPC CPU: connects to the\n"
                            "server at HOST (a numeric IPv4 or IPv6 address, or localhost; 127.0.0.1 by\n"
                            "default) port PORT (8008), runs every test word for real and sends back the\n"
                            "registers it left, until TestsFinished.\n"
                            "\n"
                            "Exit status: 0 after TestsFinished; 1 when it cannot connect, the server closes\n"
                            "the connection early or a message is shorter than its header; 2 for a wrong\n"
                            "command line, a bad HOST or PORT included; 3 when a test word changed the\n"
                            "client's own saved registers.\n";

static int64_t nowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* A static program cannot load the resolver's libraries, so the host is a
 * numeric IPv4 or IPv6 address, or localhost, which is 127.0.0.1 (the server
 * listens on IPv4). */
static bool parseAddress(const char* host, const char* port, struct sockaddr_storage* address, socklen_t* length)
{
    const char* numeric = strcmp(host, "localhost") == 0 ? "127.0.0.1" : host;
    char* end = NULL;
    errno = 0;
    const unsigned long number = strtoul(port, &end, 10);
    if (errno != 0 || end == port || *end != '\0' || number == 0 || number > 65535)
    {
        printf("Not a port number: %s\n", port);
        return false;
    }
    memset(address, 0, sizeof *address);
    struct sockaddr_in* v4 = (struct sockaddr_in*)address;
    struct sockaddr_in6* v6 = (struct sockaddr_in6*)address;
    if (inet_pton(AF_INET, numeric, &v4->sin_addr) == 1)
    {
        v4->sin_family = AF_INET;
        v4->sin_port = htons((uint16_t)number);
        *length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, numeric, &v6->sin6_addr) == 1)
    {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons((uint16_t)number);
        *length = sizeof *v6;
        return true;
    }
    printf("Not a numeric IPv4 or IPv6 address: %s (the client is linked statically and looks up no names; "
           "give the server's address, or localhost)\n",
           host);
    return false;
}

static int connectTo(const char* host, const char* port, const struct sockaddr_storage* address, socklen_t length)
{
    int lastError = 0;
    for (int attempt = 0; attempt < connectAttempts; ++attempt)
    {
        const int fd = socket(address->ss_family, SOCK_STREAM, 0);
        if (fd < 0)
        {
            lastError = errno;
            break;
        }
        if (connect(fd, (const struct sockaddr*)address, length) == 0)
        {
            /* One small message each way per test: do not wait to fill a segment. */
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        lastError = errno;
        close(fd);
        if (lastError != ECONNREFUSED)
        {
            break;
        }
        const struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    printf("Cannot connect to %s port %s: %s\n", host, port, strerror(lastError));
    return -1;
}

/* What has come from the server and is not yet used. The server sends one
 * test and waits for its result, so a single receive brings a whole message,
 * header and body, where two exact reads would cost two system calls. */
struct Inbox
{
    int fd;
    size_t start;
    size_t end;
    uint8_t bytes[2 * 65536];
};

/* At least `length` bytes from inbox->start on, or false at an error or the
 * end of the stream. */
static bool receiveAtLeast(struct Inbox* inbox, size_t length)
{
    if (inbox->end - inbox->start >= length)
    {
        return true;
    }
    if (inbox->start == inbox->end)
    {
        inbox->start = inbox->end = 0;
    }
    else if (inbox->start + length > sizeof inbox->bytes)
    {
        memmove(inbox->bytes, inbox->bytes + inbox->start, inbox->end - inbox->start);
        inbox->end -= inbox->start;
        inbox->start = 0;
    }
    while (inbox->end - inbox->start < length)
    {
        /* No more than a test's size unless more is needed: an emulator checks
         * every page of the buffer that a receive is given. */
        const size_t wanted = length > executeTestSize ? length : executeTestSize;
        const size_t room = sizeof inbox->bytes - inbox->end;
        const ssize_t got = recv(inbox->fd, inbox->bytes + inbox->end, wanted < room ? wanted : room, 0);
        if (got > 0)
        {
            inbox->end += (size_t)got;
        }
        else if (got == 0)
        {
            printf("The server closed the connection before it finished the tests\n");
            return false;
        }
        else if (errno != EINTR)
        {
            printf("Receive failed: %s\n", strerror(errno));
            return false;
        }
    }
    return true;
}

static bool sendAll(int fd, const uint8_t* buffer, size_t length)
{
    size_t done = 0;
    while (done < length)
    {
        const ssize_t sent = send(fd, buffer + done, length - done, MSG_NOSIGNAL);
        if (sent >= 0)
        {
            done += (size_t)sent;
        }
        else if (errno != EINTR)
        {
            printf("Send failed: %s\n", strerror(errno));
            return false;
        }
    }
    return true;
}

/* Runs the test and leaves its result in `test`; false when the word could
 * not be run at all, and the run cannot go on. Field by field, since a call
 * to memcpy and back costs more under an emulator than the copy itself. */
static bool runTest(struct WireTest* test)
{
    struct ProbeState* state = &probeState;
    for (int index = 0; index < 4; ++index)
    {
        state->gpr[index] = test->gpr[index];
        state->fpr[index] = test->fpr[index];
    }
    state->xer = test->xer;
    state->cr = test->cr;
    state->fpscr = (uint32_t)test->aux1;

    const int fault = executeInstruction(test->instr);
    if (fault < 0)
    {
        printf("Cannot rewrite the code page: %s\n", strerror(errno));
        return false;
    }
    for (int index = 0; index < 4; ++index)
    {
        test->gpr[index] = state->gpr[index];
        test->fpr[index] = state->fpr[index];
    }
    test->xer = state->xer;
    test->cr = state->cr;
    test->aux1 = (uint32_t)state->fpscr;
    test->aux2 = (uint32_t)fault;
    return true;
}

static void printRate(const char* what, uint64_t tests, int64_t elapsedMs)
{
    const uint64_t perSecond = elapsedMs > 0 ? tests * 1000 / (uint64_t)elapsedMs : tests;
    printf("%s: %llu tests in %lld.%03lld s (%llu per second)\n", what, (unsigned long long)tests,
           (long long)(elapsedMs / 1000), (long long)(elapsedMs % 1000), (unsigned long long)perSecond);
}

/* Serves one connection until TestsFinished; false when it ends any other way. */
static bool serve(int fd)
{
    static struct Inbox inbox;
    inbox.fd = fd;
    uint64_t tests = 0;
    int64_t started = 0;
    int64_t lastReport = 0;

    for (;;)
    {
        if (!receiveAtLeast(&inbox, headerSize))
        {
            return false;
        }
        const uint8_t* header = inbox.bytes + inbox.start;
        const uint16_t size = readU16(header);
        const uint16_t command = readU16(header + 2);
        if (command == commandTestsFinished)
        {
            /* Whether a body follows is the server's choice; nothing more is read. */
            if (tests > 0)
            {
                printRate("Tests finished", tests, nowMs() - started);
            }
            else
            {
                printf("Tests finished: 0 tests\n");
            }
            return true;
        }
        if (size < headerSize)
        {
            printf("Message with size %u is shorter than its header\n", size);
            return false;
        }
        if (!receiveAtLeast(&inbox, size))
        {
            return false;
        }
        /* The message stays where it is until the next receive. */
        const uint8_t* message = inbox.bytes + inbox.start;
        inbox.start += size;

        if (command == commandVersion && size == versionSize)
        {
            printf("Server version %lu\n", (unsigned long)readU32(message + headerSize));
            uint8_t reply[versionSize];
            writeVersion(reply, clientVersion);
            if (!sendAll(fd, reply, sizeof reply))
            {
                return false;
            }
        }
        else if (command == commandExecuteTest && size == executeTestSize)
        {
            struct WireTest test = readExecuteTest(message);
            if (!runTest(&test))
            {
                return false;
            }
            uint8_t answer[executeTestSize];
            writeExecuteTest(answer, &test);
            if (!sendAll(fd, answer, sizeof answer))
            {
                return false;
            }
            if (tests++ == 0)
            {
                started = lastReport = nowMs();
            }
            else if ((tests & 255) == 0 && nowMs() - lastReport >= progressIntervalMs)
            {
                lastReport = nowMs();
                printRate("Tests done", tests, lastReport - started);
            }
        }
        else if (command == commandVersion || command == commandExecuteTest)
        {
            printf("Dropped a message with command %u and size %u\n", command, size);
        }
        /* Other commands are read in full and passed over. */
    }
}

static bool isKnownOption(const char* argument)
{
    return strcmp(argument, "--help") == 0 || strcmp(argument, "--version") == 0;
}

/* --help and --version answer alone; any other option is refused rather
 * than tried as a host. True when the command line names a server to run
 * against, else false with `status` set. */
static bool readCommandLine(int argc, char** argv, const char** host, const char** port, int* status)
{
    *status = exitCommandLine;
    if (argc == 2 && isKnownOption(argv[1]))
    {
        fputs(strcmp(argv[1], "--help") == 0 ? usage : "ppc-test-client " PROBE_VERSION "\n", stdout);
        *status = 0;
        return false;
    }
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i][0] == '-' && !isKnownOption(argv[i]))
        {
            printf("Unknown option %s (ppc-test-client --help shows the usage)\n", argv[i]);
            return false;
        }
        if (argv[i][0] == '-' || argc > 3)
        {
            printf("Usage: ppc-test-client [HOST [PORT]]\n");
            return false;
        }
    }
    *host = argc > 1 ? argv[1] : "127.0.0.1";
    /* The relay port; cpu-probe-server/tests/relay_port_test.cpp checks it. */
    *port = argc > 2 ? argv[2] : "8008";
    return true;
}

int main(int argc, char** argv)
{
    /* Every line reaches a log or a pipe as soon as it is printed. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* host = NULL;
    const char* port = NULL;
    int status = 0;
    if (!readCommandLine(argc, argv, &host, &port, &status))
    {
        return fflush(stdout) != 0 ? exitFailed : status;
    }
    struct sockaddr_storage address;
    socklen_t length = 0;
    if (!parseAddress(host, port, &address, &length))
    {
        return exitCommandLine;
    }

    if (!executorStart())
    {
        printf("Cannot set up the code page and the signal stack: %s\n", strerror(errno));
        return exitFailed;
    }
    const int fd = connectTo(host, port, &address, length);
    if (fd < 0)
    {
        return exitFailed;
    }
    printf("Connected to %s port %s\n", host, port);
    const bool finished = serve(fd);
    close(fd);
    if (fflush(stdout) != 0 || ferror(stdout))
    {
        return exitFailed;
    }
    return finished ? 0 : exitFailed;
}
