/*
 * Holds a loopback port by binding, but never listening, a socket to port 0 and reading back the
 * port the system picked.
 */
#include "portreservation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

PortReservation::PortReservation()
{
    descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Address reuse must be set before bind; any failing step leaves the port at 0 with errno's
    // text as the error.
    if (descriptor < 0 || ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        error = QStringLiteral("no loopback port to reserve: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // The port is read back in network byte order and converted to host order.
    reservedPort = ntohs(address.sin_port);
}

PortReservation::~PortReservation()
{
    // Closing the socket frees the port; a failed socket call left nothing to close.
    if (descriptor >= 0)
        ::close(descriptor);
}
