/*
 * Finds a free loopback TCP port by binding port 0, reading back the port the system gave, then
 * closing the socket; it throws when the socket, bind or lookup fails.
 */
#include "testsupport/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace TESTSUPPORT {

uint16_t FreeTcpPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // getsockname runs only after a bind that succeeded.
    bool ok = ::bind(fd, (sockaddr*)&addr, sizeof addr) == 0 && ::getsockname(fd, (sockaddr*)&addr, &len) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("no free TCP port on 127.0.0.1");
    return ntohs(addr.sin_port);
}

}  // namespace TESTSUPPORT
