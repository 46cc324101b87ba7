/* The least a PowerPC client can do under QEMU: connect to 127.0.0.1:8008
 * and send back every 80-byte message as it comes, until the peer closes or
 * sends TestsFinished. Sent back, the server's Version is a client's version 1,
 * so that it can stand against cpu-probe-server as well as against the
 * benchmark's own peer: one receive and one send per message, with no test
 * run. Cross-compiled like
 * ppc-test-client, it is the floor that the real client's run is measured
 * against. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

enum
{
    messageSize = 80,
    commandTestsFinished = 50
};

static int transferAll(int peer, char* data, size_t size, int sending)
{
    for (size_t done = 0; done < size;)
    {
        ssize_t moved = sending ? send(peer, data + done, size - done, 0) : recv(peer, data + done, size - done, 0);
        if (moved <= 0)
        {
            return 0;
        }
        done += (size_t)moved;
    }
    return 1;
}

int main(void)
{
    int peer = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    /* The relay port; cpu-probe-server/tests/relay_port_test.cpp checks it. */
    address.sin_port = htons(8008);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (peer < 0 || connect(peer, (struct sockaddr*)&address, sizeof address) != 0)
    {
        perror("ping-pong-client: connect");
        return 1;
    }
    const int on = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); /* as ppc-test-client does */
    /* Each peer sends one message and waits for the answer, so one receive
     * brings a whole message; a short one is completed by its size. */
    char message[messageSize];
    for (;;)
    {
        const ssize_t got = recv(peer, message, sizeof message, 0);
        if (got < 4)
        {
            break;
        }
        const unsigned size = (unsigned)(unsigned char)message[0] << 8 | (unsigned char)message[1];
        const unsigned command = (unsigned)(unsigned char)message[2] << 8 | (unsigned char)message[3];
        if (command == commandTestsFinished)
        {
            break;
        }
        if (size > sizeof message || size < (unsigned)got || !transferAll(peer, message + got, size - (size_t)got, 0))
        {
            break;
        }
        if (!transferAll(peer, message, size, 1))
        {
            break;
        }
    }
    close(peer);
    return 0;
}
