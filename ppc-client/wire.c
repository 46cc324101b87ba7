/*
 * Converts messages between host values and big-endian bytes by shifting, so neither the host's
 * byte order nor the buffer's alignment matters.
 */
#include "ppc-client/wire.h"

/* Offsets count from the start of the message, header included. The padding word puts the 64-bit
   fields on multiples of 8: four gprs from 24 end at 40, and four fprs from 48 end at 80, the
   message size. */
enum
{
    instrOffset = 4,
    xerOffset = 8,
    crOffset = 12,
    aux2Offset = 16,
    paddingOffset = 20,
    gprOffset = 24,
    aux1Offset = 40,
    fprOffset = 48
};

static void writeU16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = (uint8_t)(value >> 8);
    bytes[1] = (uint8_t)value;
}

/* High half first: 0x11223344 becomes bytes 11 22 33 44. */
static void writeU32(uint8_t* bytes, uint32_t value)
{
    writeU16(bytes, (uint16_t)(value >> 16));
    writeU16(bytes + 2, (uint16_t)value);
}

static void writeU64(uint8_t* bytes, uint64_t value)
{
    writeU32(bytes, (uint32_t)(value >> 32));
    writeU32(bytes + 4, (uint32_t)value);
}

void writeHeader(uint8_t* message, uint16_t size, uint16_t command)
{
    writeU16(message, size);
    writeU16(message + 2, command);
}

void writeVersion(uint8_t message[versionSize], uint32_t version)
{
    writeHeader(message, versionSize, commandVersion);
    writeU32(message + headerSize, version);
}

/* The header is not examined, so the caller must already know the command and hold all 80 bytes. */
struct WireTest readExecuteTest(const uint8_t message[executeTestSize])
{
    struct WireTest test;
    test.instr = readU32(message + instrOffset);
    test.xer = readU32(message + xerOffset);
    test.cr = readU32(message + crOffset);
    test.aux2 = readU32(message + aux2Offset);
    for (int index = 0; index < 4; ++index)
    {
        test.gpr[index] = readU32(message + gprOffset + 4 * index);
        /* Moved as integer bits, so NaN payloads and signed zeros survive. */
        test.fpr[index] = readU64(message + fprOffset + 8 * index);
    }
    test.aux1 = readU64(message + aux1Offset);
    return test;
}

void writeExecuteTest(uint8_t message[executeTestSize], const struct WireTest* test)
{
    /* Every byte is written, the padding too. */
    writeHeader(message, executeTestSize, commandExecuteTest);
    writeU32(message + instrOffset, test->instr);
    writeU32(message + xerOffset, test->xer);
    writeU32(message + crOffset, test->cr);
    writeU32(message + aux2Offset, test->aux2);
    /* Keeps the buffer's earlier contents out of the message. */
    writeU32(message + paddingOffset, 0);
    for (int index = 0; index < 4; ++index)
    {
        writeU32(message + gprOffset + 4 * index, test->gpr[index]);
        writeU64(message + fprOffset + 8 * index, test->fpr[index]);
    }
    writeU64(message + aux1Offset, test->aux1);
}
