// Where an HTTP request's bytes end and whether they are one: its head at
// the first empty line, checked as a server must (RFC 9112: no guessing at
// a malformed request line, header name, folded line or body length), its
// body after the length the head announces, both within limits past which
// the request is refused. Every reader of requests, plain or TLS, frames
// them here and only here; scripts get the head and the body apart and
// read the header fields alone. Engine-free, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

// The one definition of what a request may take.
struct RequestLimits {
    int64_t deadlineMs = 10000;  // whole request, from accept: past it the connection is dropped
    int64_t idleMs = 5000;       // no byte for that long: the request ends with what came
    size_t headBytes = 16384;    // request line and header lines: past it the request is refused with 431
    size_t bodyBytes = 1048576;  // announced body: past it the request is refused with 413
};

// What the bytes received so far make of a request.
struct RequestFrame {
    int refusal = 0;              // 400 (malformed), 431 (head) or 413 (body), else 0
    const char *fault = nullptr;  // with 400: what is wrong, in words
    bool complete = false;        // the head and its body are there (or all that will come)
    // Once complete: the head from its request line to its empty line
    // included (empty lines before the request line are skipped), and the
    // body's bytes, at most the announced length.
    size_t headStart = 0;
    size_t headLength = 0;
    size_t bodyLength = 0;
};

// ended: the peer sends no more (it closed, or was idle past its limit),
// so the request is what came: an unfinished head or a short body ends it.
RequestFrame frameRequest(const std::string &data, const RequestLimits &limits, bool ended = false);

// The whole answer that refuses a request with the frame's status.
std::string refusalAnswer(const RequestFrame &frame, const RequestLimits &limits);

}  // namespace net
