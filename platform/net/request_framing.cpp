// Request framing: the head's end, its checks, the announced body and the refusals.
#include "request_framing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace net {

namespace {

// One line of the head, without its line end.
struct Line {
    size_t at;
    size_t length;
};

// The line that starts at at (its LF, or CRLF, not included); false past end.
bool lineAt(const std::string &data, size_t at, size_t end, Line *line) {
    if (at >= end) return false;
    size_t lf = data.find('\n', at);
    size_t stop = lf == std::string::npos || lf >= end ? end : lf;
    size_t length = stop - at;
    // The CR is dropped only when its LF has arrived; otherwise it stays part of the line. "GET /
    // HTTP/1.0\r\n" has its LF at 15 and gives length 14.
    if (length > 0 && data[stop - 1] == '\r' && lf == stop) --length;
    *line = {at, length};
    return true;
}

size_t afterLine(const std::string &data, const Line &line) {
    // The search starts at the line's end, so it steps over a CR that lineAt left out.
    size_t lf = data.find('\n', line.at + line.length);
    return lf == std::string::npos ? data.size() : lf + 1;
}

// Where the head ends: after the first empty line at or after from, or npos.
size_t headEnd(const std::string &data, size_t from) {
    Line line;
    for (size_t at = from; lineAt(data, at, data.size(), &line); at = afterLine(data, line)) {
        // A line that reaches the end of data has no LF yet, and even an empty-looking one cannot
        // close the head. For "GET / HTTP/1.0\r\n\r\n" the second line is empty at 16 and the
        // result is 18, the body's first byte.
        if (at + line.length >= data.size()) return std::string::npos;  // no line end yet
        if (line.length == 0) return afterLine(data, line);
    }
    return std::string::npos;
}

// Empty lines before the request line are skipped, as a server should.
size_t requestLineStart(const std::string &data) {
    size_t at = 0;
    // A CR that is the last byte is left alone, as its LF may still be on the way; the next call
    // starts again from 0.
    while (at < data.size() && (data[at] == '\n' || (data[at] == '\r' && at + 1 < data.size() && data[at + 1] == '\n')))
        at += data[at] == '\r' ? 2 : 1;
    return at;
}

bool isTokenChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t'; }

// method SP request-target SP HTTP/1.x
const char *requestLineFault(const std::string &data, const Line &line) {
    const char *fault = "its request line is not 'method target HTTP/1.x'";
    std::string text = data.substr(line.at, line.length);
    // A missing first space carries npos into second, so the one test below covers both. second ==
    // first + 1 means an empty target.
    size_t first = text.find(' '), second = first == std::string::npos ? first : text.find(' ', first + 1);
    if (first == 0 || second == std::string::npos || second == first + 1) return fault;
    for (size_t i = 0; i < first; ++i)
        if (!isTokenChar(static_cast<unsigned char>(text[i]))) return fault;
    // Refuses control characters and DEL; bytes from 0x80 up pass.
    for (size_t i = first + 1; i < second; ++i)
        if (static_cast<unsigned char>(text[i]) <= ' ' || text[i] == 0x7f) return fault;
    std::string version = text.substr(second + 1);
    // The exact size of 8 also refuses a third space or anything trailing: "HTTP/1.1 " has 9
    // characters, while any single digit after the dot passes.
    if (version.size() != 8 || version.compare(0, 7, "HTTP/1.") != 0 || !std::isdigit(static_cast<unsigned char>(version[7])))
        return fault;
    return nullptr;
}

// Only text is lowered, so word must be given in lower case.
bool sameNoCase(const std::string &text, const char *word) {
    if (text.size() != std::strlen(word)) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// What the head says of itself: a fault, or the body it announces.
struct HeadCheck {
    const char *fault = nullptr;
    size_t announced = 0;
};

// A Content-Length value: digits only, the same in every such header; its
// length saturates far above any limit.
const char *readLength(const std::string &value, bool *seen, size_t *announced) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        return "its Content-Length is not a number of digits";
    size_t length = 0;
    // The cap leaves room for one more step: ten times SIZE_MAX / 20 plus 9 is about half of
    // SIZE_MAX, so a long row of digits cannot wrap round to a small length.
    for (char digit : value) length = std::min<size_t>(length * 10 + static_cast<size_t>(digit - '0'), SIZE_MAX / 20);
    // Numbers are compared, not texts, so "5" and "005" agree.
    if (*seen && length != *announced) return "its Content-Length headers differ";
    *seen = true;
    *announced = length;
    return nullptr;
}

// One header line: name ":" OWS value OWS. A line without a colon names no
// field and is passed over.
const char *headerLineFault(const std::string &data, const Line &line, bool *seen, size_t *announced) {
    std::string text = data.substr(line.at, line.length);
    // text[0] exists because checkHead stops at the first empty line.
    if (isWhiteSpace(text[0])) return "a header line begins with white space (a folded line)";
    size_t colon = text.find(':');
    if (colon == std::string::npos) return nullptr;
    if (colon == 0) return "a header has no name";
    if (isWhiteSpace(text[colon - 1])) return "a header's name is followed by white space before its colon";
    for (size_t i = 0; i < colon; ++i)
        if (!isTokenChar(static_cast<unsigned char>(text[i]))) return "a header's name has a character outside the token set";
    // lineAt has already taken off the CR of the line end, so one found here lies inside the
    // value.
    if (text.find('\r', colon) != std::string::npos || text.find('\0', colon) != std::string::npos)
        return "a header's value holds a CR or a NUL";
    // A value of nothing but blanks leaves first at npos and becomes empty, which readLength
    // refuses for a Content-Length. ":  12 " gives "12".
    size_t first = text.find_first_not_of(" \t", colon + 1), last = text.find_last_not_of(" \t");
    std::string value = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    return sameNoCase(text.substr(0, colon), "content-length") ? readLength(value, seen, announced) : nullptr;
}

// The body counts for a POST only.
HeadCheck checkHead(const std::string &data, size_t start, size_t end) {
    HeadCheck check;
    Line line;
    // Nothing but empty lines before the connection ended: no fault and no body.
    if (!lineAt(data, start, end, &line)) return check;
    if (data.find('\r', line.at) < line.at + line.length) check.fault = "its request line holds a CR";
    else check.fault = requestLineFault(data, line);
    // The method is matched in upper case only. Other methods still have their Content-Length
    // checked, so a bad one is a fault, but a good one announces 0.
    bool post = data.compare(line.at, 5, "POST ") == 0, seen = false;
    size_t announced = 0;
    for (size_t at = afterLine(data, line); !check.fault && lineAt(data, at, end, &line) && line.length > 0;
         at = afterLine(data, line))
        check.fault = headerLineFault(data, line, &seen, &announced);
    if (post) check.announced = announced;
    return check;
}

}  // namespace

RequestFrame frameRequest(const std::string &data, const RequestLimits &limits, bool ended) {
    RequestFrame frame;
    size_t start = requestLineStart(data);
    size_t end = headEnd(data, start);
    if (end == std::string::npos) {
        // Past the limit there is no use waiting for the head's end.
        if (data.size() > limits.headBytes) frame.refusal = 431;
        if (frame.refusal || !ended) return frame;
        // The peer will send no more, so what came is taken as the whole head and checked like any
        // other.
        end = data.size();
    }
    // end counts from the first byte received, so skipped empty lines use up the limit too.
    if (end > limits.headBytes) {
        frame.refusal = 431;
        return frame;
    }
    HeadCheck check = checkHead(data, start, end);
    if (check.fault) {
        frame.refusal = 400;
        frame.fault = check.fault;
        return frame;
    }
    // Decided from the head alone, before the body has to arrive or be stored.
    if (check.announced > limits.bodyBytes) {
        frame.refusal = 413;
        return frame;
    }
    size_t arrived = data.size() - end;
    // With 50 bytes announced and 30 arrived, the caller is to gather more; once the connection
    // has ended, the frame is completed with a bodyLength of 30.
    if (arrived < check.announced && !ended) return frame;
    frame.complete = true;
    frame.headStart = start;
    frame.headLength = end - start;
    // Bytes beyond the announced length are left out of the frame. The body starts at headStart +
    // headLength.
    frame.bodyLength = std::min(arrived, check.announced);
    return frame;
}

// Expects a frame that was refused: 400 needs its fault text, and a code other than 400 and 431 is
// worded as a body over its limit.
std::string refusalAnswer(const RequestFrame &frame, const RequestLimits &limits) {
    char body[160];
    const char *reason;
    int bodyLength;
    if (frame.refusal == 400) {
        reason = "Bad Request";
        bodyLength = std::snprintf(body, sizeof body, "The request is malformed: %s\n", frame.fault);
    } else {
        bool head = frame.refusal == 431;
        reason = head ? "Request Header Fields Too Large" : "Payload Too Large";
        bodyLength = std::snprintf(body, sizeof body, "The request %s is over its limit of %zu bytes\n",
                                   head ? "head" : "body", head ? limits.headBytes : limits.bodyBytes);
    }
    // snprintf returns the length the full text would have had, so a cut text must be counted as
    // the 159 bytes really in body, or Content-Length would promise too much.
    bodyLength = std::min<int>(bodyLength, sizeof body - 1);
    char answer[400];
    int length = std::snprintf(answer, sizeof answer,
                               "HTTP/1.0 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %d\r\n"
                               "Connection: close\r\n\r\n%s",
                               frame.refusal, reason, bodyLength, body);
    // The head takes about 130 bytes at most and the body 159, so length stays below the buffer's
    // 400.
    return std::string(answer, static_cast<size_t>(length));
}

}  // namespace net
