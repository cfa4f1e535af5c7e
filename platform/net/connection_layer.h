// What a gathered connection's bytes pass through on their way: TLS, or
// nothing (plain connections need no layer). Every call returns at once.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace net {

class ConnectionLayer {
public:
    virtual ~ConnectionLayer() = default;
    // The state of a new connection (a TLS session); null when none can be
    // had, and the connection is then dropped.
    virtual void *open(int fd) = 0;
    // One step of the handshake: 1 done, 0 to be called again once the
    // connection is readable (writable when wantWrite), -1 failed.
    virtual int handshake(void *state, bool *wantWrite) = 0;
    // Bytes read (above 0), 0 at the end of the stream or on a failure,
    // -1 when none are there yet (to be read again as for handshake).
    virtual ssize_t read(void *state, char *buffer, size_t size, bool *wantWrite) = 0;
    // An answer small enough for the send buffer, and the end of the stream
    // (the close notification).
    virtual void writeAndEnd(void *state, const char *data, size_t length) = 0;
    virtual void release(void *state) = 0;
};

}  // namespace net
