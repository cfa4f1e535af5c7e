// Where an HTTP request's bytes end: its head at the first empty line, its
// body after the length the head announces, both within limits past which
// the request is refused. Every reader of requests, plain or TLS, frames
// them here, so that they keep one set of rules. Engine-free, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

struct RequestLimits {
    int64_t deadlineMs = 10000;  // whole request, from accept: past it the connection is dropped
    int64_t idleMs = 5000;       // no byte for that long: the request ends with what came
    size_t headBytes = 16384;    // request line and header lines: past it the request is refused with 431
    size_t bodyBytes = 1048576;  // announced body: past it the request is refused with 413
};

// What the bytes received so far make of a request.
struct RequestFrame {
    int refusal = 0;        // 431 (head) or 413 (body) once over a limit, else 0
    bool complete = false;  // the head and the body it announces are all there
};

RequestFrame frameRequest(const std::string &data, const RequestLimits &limits);

// The whole answer that refuses a request with the status frameRequest gave.
std::string refusalAnswer(int status, const RequestLimits &limits);

}  // namespace net
