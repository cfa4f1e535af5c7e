// Who is behind a TCP connection from this computer.
#pragma once

#include <cstdint>

namespace net {

// The uid that owns the peer end of a loopback TCP connection, asked of the
// kernel's socket table by the connection's address pair: 0 or -errno
// (-ENOENT when the peer end is not on this computer).
int peerUid(int fd, uint32_t *uid);

}  // namespace net
