/* The least a PowerPC client can do under QEMU: connect to 127.0.0.1:8008
 * and send back every 80-byte message as it comes, until the peer closes.
 * Cross-compiled like ppc-test-client, it is the floor that the real client's
 * run is measured against. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

enum
{
    messageSize = 80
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
    char message[messageSize];
    while (transferAll(peer, message, sizeof message, 0) && transferAll(peer, message, sizeof message, 1))
    {
    }
    close(peer);
    return 0;
}
