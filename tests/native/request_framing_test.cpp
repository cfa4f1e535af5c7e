// Request framing as every reader of requests sees it: where the head ends,
// how much body it announces, and which limit refuses it.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/request_framing.h"

namespace {

// One input and the frame expected from it. A refusal is an HTTP status, or 0 when there is none.
// Not complete without a refusal means that more bytes are needed.
struct FramingCase {
    const char *name;
    std::string data;
    int refusal;
    bool complete;
    // Once complete: the head as framed, and the body's length.
    std::string head;
    // Counts the body bytes that belong to the request and are present. That can be less than
    // announced when the peer has ended.
    size_t body;
    bool ended;  // the peer sends no more
};

// Small enough that cases on both sides of a limit fit into short literals.
net::RequestLimits smallLimits() {
    net::RequestLimits limits;
    limits.headBytes = 64;
    limits.bodyBytes = 8;
    return limits;
}

// A head of exactly size bytes: a request line padded out, then the empty line.
std::string headOf(size_t size) {
    // 13 is the length of " HTTP/1.0" (9) and the two line ends (4). For 64 the padding is 64 - 5
    // - 13 = 46. A size below 18 would wrap around, since the subtraction is unsigned.
    std::string line = "GET /";
    return line + std::string(size - line.size() - 13, 'x') + " HTTP/1.0\r\n\r\n";
}

// kPost stops after the request line so that cases can add headers; kGet is a whole head. Both
// must stay above the table, because globals in one file are initialised in the order of their
// definition.
const std::string kPost = "POST / HTTP/1.0\r\n";
const std::string kGet = "GET / HTTP/1.0\r\n\r\n";

// The same bytes can give different results depending on ended: with 4 of 5 body bytes the frame
// stays open, or is complete with a body of 4 once the peer has ended. Limits are inclusive: a
// head of 64 passes and 65 gives 431, and an announced body of 9 gives 413 before any of it
// arrives. A count too long for an integer is also 413, not 400. Repeated counts pass only if
// equal, and a GET has no body whatever it announces.
const FramingCase kCases[] = {
    {"CrlfHead", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", 0, true, "GET / HTTP/1.0\r\nHost: x\r\n\r\n", 0, false},
    {"HeadStillOpen", "GET / HTTP/1.0\r\nHost: x\r\n", 0, false, "", 0, false},
    {"HeadEndedByThePeer", "GET / HTTP/1.0\r\nHost: x", 0, true, "GET / HTTP/1.0\r\nHost: x", 0, true},
    {"NothingCame", "", 0, true, "", 0, true},
    {"EmptyLinesBeforeTheRequestLine", "\r\n\n" + kGet, 0, true, kGet, 0, false},
    {"BareLfEnds", "GET / HTTP/1.0\n\n", 0, true, "GET / HTTP/1.0\n\n", 0, false},
    {"LfThenCrlfEnds", "GET / HTTP/1.0\r\n\n", 0, true, "GET / HTTP/1.0\r\n\n", 0, false},
    {"LineOfSpacesIsAFold", "GET / HTTP/1.0\r\n \r\n\r\n", 400, false, "", 0, false},
    {"FoldedLine", "GET / HTTP/1.0\r\nX: a\r\n\tb\r\n\r\n", 400, false, "", 0, false},
    {"BodyShort", kPost + "Content-Length: 5\r\n\r\nhell", 0, false, "", 0, false},
    {"BodyShortEndedByThePeer", kPost + "Content-Length: 5\r\n\r\nhell", 0, true, kPost + "Content-Length: 5\r\n\r\n", 4, true},
    {"BodyWhole", kPost + "Content-Length: 5\r\n\r\nhello", 0, true, kPost + "Content-Length: 5\r\n\r\n", 5, false},
    {"BytesPastTheBodyLeftOut", kPost + "Content-Length: 2\r\n\r\nhello", 0, true, kPost + "Content-Length: 2\r\n\r\n", 2, false},
    {"NameInAnyCase", kPost + "content-LENGTH: 5\r\n\r\nhello", 0, true, kPost + "content-LENGTH: 5\r\n\r\n", 5, false},
    {"SpaceBeforeColon", kPost + "Content-Length : 5\r\n\r\nhello", 400, false, "", 0, false},
    {"NameOutsideTheTokenSet", kPost + "X(1): 5\r\n\r\n", 400, false, "", 0, false},
    {"AnotherHeadersName", kPost + "X-Content-Length: 5\r\n\r\n", 0, true, kPost + "X-Content-Length: 5\r\n\r\n", 0, false},
    {"NoBodyButForPost", "GET / HTTP/1.0\r\nContent-Length: 5\r\n\r\n", 0, true, "GET / HTTP/1.0\r\nContent-Length: 5\r\n\r\n", 0, false},
    {"TwoEqualCounts", kPost + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nhi", 0, true,
     kPost + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n", 2, false},
    {"TwoDifferentCounts", kPost + "Content-Length: 2\r\nContent-Length: 5\r\n\r\nhi", 400, false, "", 0, false},
    {"SignedCount", kPost + "Content-Length: +58\r\n\r\n", 400, false, "", 0, false},
    {"HexCount", kPost + "Content-Length: 0x3a\r\n\r\n", 400, false, "", 0, false},
    {"DigitsBeforeJunkCount", kPost + "Content-Length: 4abc\r\n\r\nhi", 400, false, "", 0, false},
    {"EmptyCount", kPost + "Content-Length:\r\n\r\n", 400, false, "", 0, false},
    {"CrInAValue", kPost + "X: a\rb\r\n\r\n", 400, false, "", 0, false},
    {"VersionTwo", "GET / HTTP/2.0\r\n\r\n", 400, false, "", 0, false},
    {"NoVersion", "GET /\r\n\r\n", 400, false, "", 0, false},
    {"NotHttpAtAll", "hello\r\n\r\n", 400, false, "", 0, false},
    {"BodyAtItsLimit", kPost + "Content-Length: 8\r\n\r\n12345678", 0, true, kPost + "Content-Length: 8\r\n\r\n", 8, false},
    {"BodyOverItsLimit", kPost + "Content-Length: 9\r\n\r\n", 413, false, "", 0, false},
    {"HugeBody", kPost + "Content-Length: 99999999999999999999999999\r\n\r\n", 413, false, "", 0, false},
    {"HeadAtItsLimit", headOf(64), 0, true, headOf(64), 0, false},
    {"HeadOverItsLimit", headOf(65), 431, false, "", 0, false},
    {"OpenHeadAtItsLimit", std::string(64, 'x'), 0, false, "", 0, false},
    {"OpenHeadOverItsLimit", std::string(65, 'x'), 431, false, "", 0, false},
};

class RequestFramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(RequestFramingTest, FramesAsTheRulesSay) {
    const FramingCase &c = GetParam();
    net::RequestFrame frame = net::frameRequest(c.data, smallLimits(), c.ended);
    EXPECT_EQ(frame.refusal, c.refusal) << c.name;
    // A fault text goes with 400 and with nothing else; the other refusals are explained by their
    // limit.
    EXPECT_EQ(frame.refusal == 400, frame.fault != nullptr) << c.name;
    EXPECT_EQ(frame.complete, c.complete) << c.name;
    // Head and body mean something only in a complete frame; the other rows hold placeholders
    // there.
    if (!frame.complete) return;
    // headStart skips empty lines in front of the request line: "\r\n\n" before it makes the start
    // 3.
    EXPECT_EQ(c.data.substr(frame.headStart, frame.headLength), c.head) << c.name;
    EXPECT_EQ(frame.bodyLength, c.body) << c.name;
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, RequestFramingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FramingCase> &info) { return std::string(info.param.name); });

TEST(RequestFraming, RefusalsNameTheirLimitOrFault) {
    net::RequestLimits limits = smallLimits();
    // For 431 and 413 a frame with only the status filled in is enough, because the number in the
    // text comes from the limits. The answer to a 400 needs a real frame, which brings the fault
    // text.
    net::RequestFrame frame;
    frame.refusal = 431;
    EXPECT_EQ(net::refusalAnswer(frame, limits),
              "HTTP/1.0 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 47\r\nConnection: close\r\n\r\nThe request head is over its limit of 64 bytes\n");
    frame.refusal = 413;
    // The announced length follows the text: with the limit 8 in place of 64 this sentence is one
    // digit shorter if head and body count alike, so 46 instead of 47, final line break included.
    EXPECT_EQ(net::refusalAnswer(frame, limits),
              "HTTP/1.0 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 46\r\nConnection: close\r\n\r\nThe request body is over its limit of 8 bytes\n");
    frame = net::frameRequest(kPost + "Content-Length: 5\r\nContent-Length: 4\r\n\r\n", limits);
    EXPECT_EQ(net::refusalAnswer(frame, limits),
              "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 60\r\nConnection: close\r\n\r\nThe request is malformed: its Content-Length headers differ\n");
}

}  // namespace
