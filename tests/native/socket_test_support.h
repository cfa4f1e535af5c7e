// Helpers of the Socket tests: free loopback ports and scripts that name them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace socket_test {

// A port nobody listens on at the moment of the call.
inline int freePort(int type = SOCK_STREAM) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
    socklen_t size = sizeof sin;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &size);
    close(fd);
    return ntohs(sin.sin_port);
}

// The source with every PORT replaced by port.
inline std::string withPort(std::string source, int port) {
    const std::string token = "PORT";
    for (size_t at = source.find(token); at != std::string::npos; at = source.find(token, at))
        source.replace(at, token.size(), std::to_string(port));
    return source;
}

}  // namespace socket_test
