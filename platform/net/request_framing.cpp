// Request framing: the head's end, the announced body and the refusals.
#include "request_framing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace net {

namespace {

// Where the head ends: after the first empty line (a line holding at most
// a CR), or npos.
size_t headEnd(const std::string &data) {
    for (size_t at = data.find('\n'); at != std::string::npos; at = data.find('\n', at + 1)) {
        size_t next = at + 1;
        if (next < data.size() && data[next] == '\r') ++next;
        if (next < data.size() && data[next] == '\n') return next + 1;
    }
    return std::string::npos;
}

bool startsWithNoCase(const std::string &text, size_t at, const char *word) {
    size_t length = std::strlen(word);
    if (text.size() - at < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

// The request's announced body length: its "Content-Length" header, named
// in any letter case, for a "POST" request; 0 otherwise.
size_t announcedBody(const std::string &head) {
    if (head.compare(0, 5, "POST ") != 0) return 0;
    for (size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1)) {
        size_t name = at + 1;
        while (name < head.size() && (head[name] == ' ' || head[name] == '\t')) ++name;
        if (!startsWithNoCase(head, name, "content-length")) continue;
        size_t colon = name + std::strlen("content-length");
        while (colon < head.size() && (head[colon] == ' ' || head[colon] == '\t')) ++colon;
        if (colon >= head.size() || head[colon] != ':') continue;
        double length = std::strtod(head.c_str() + colon + 1, nullptr);
        return length > 0 ? static_cast<size_t>(std::min(length, 1e15)) : 0;
    }
    return 0;
}

}  // namespace

RequestFrame frameRequest(const std::string &data, const RequestLimits &limits) {
    RequestFrame frame;
    size_t end = headEnd(data);
    if (end == std::string::npos || end > limits.headBytes) {
        if (std::min(end, data.size()) > limits.headBytes) frame.refusal = 431;
        return frame;
    }
    size_t body = announcedBody(data.substr(0, end));
    if (body > limits.bodyBytes) frame.refusal = 413;
    else frame.complete = data.size() - end >= body;
    return frame;
}

std::string refusalAnswer(int status, const RequestLimits &limits) {
    bool head = status == 431;
    char body[96];
    int bodyLength = std::snprintf(body, sizeof body, "The request %s is over its limit of %zu bytes\n",
                                   head ? "head" : "body", head ? limits.headBytes : limits.bodyBytes);
    char answer[320];
    int length = std::snprintf(answer, sizeof answer,
                               "HTTP/1.0 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %d\r\n"
                               "Connection: close\r\n\r\n%s",
                               status, head ? "Request Header Fields Too Large" : "Payload Too Large", bodyLength, body);
    return std::string(answer, static_cast<size_t>(length));
}

}  // namespace net
