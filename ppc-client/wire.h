/* The relay messages as the client sees them: a 4-byte big-endian header (whole
 * size, command), Version with a 32-bit number, ExecuteTest with the 80-byte
 * register layout in both directions, and TestsFinished. */
#ifndef PPC_CLIENT_WIRE_H
#define PPC_CLIENT_WIRE_H

#include <stdint.h>

enum
{
    commandVersion = 1,
    commandExecuteTest = 10,
    commandTestsFinished = 50,

    headerSize = 4,
    versionSize = 8,
    executeTestSize = 80,

    clientVersion = 1
};

/* One test or one result: the fields of the 80-byte message after its header. */
struct WireTest
{
    uint32_t instr;
    uint32_t xer;
    uint32_t cr;
    uint32_t aux2;
    uint32_t gpr[4];
    uint64_t aux1;
    uint64_t fpr[4]; /* raw binary64 bits */
};

/* Inline, so that the compiler can turn each into one load or store on a
 * big-endian CPU: an emulator pays for every call and return. */
static inline uint16_t readU16(const uint8_t* bytes)
{
    return (uint16_t)((bytes[0] << 8) | bytes[1]);
}

static inline uint32_t readU32(const uint8_t* bytes)
{
    return ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | bytes[3];
}

static inline uint64_t readU64(const uint8_t* bytes)
{
    return ((uint64_t)readU32(bytes) << 32) | readU32(bytes + 4);
}

void writeHeader(uint8_t* message, uint16_t size, uint16_t command);
void writeVersion(uint8_t message[versionSize], uint32_t version);

/* The fields at offsets 4..79 of a whole ExecuteTest message; the padding at 20
 * is neither read nor kept. */
struct WireTest readExecuteTest(const uint8_t message[executeTestSize]);
/* A whole ExecuteTest message, header included, with zero padding. */
void writeExecuteTest(uint8_t message[executeTestSize], const struct WireTest* test);

#endif
