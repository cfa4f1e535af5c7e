// Request framing as every reader of requests sees it: where the head ends,
// how much body it announces, and which limit refuses it.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/request_framing.h"

namespace {

struct FramingCase {
    const char *name;
    std::string data;
    int refusal;
    bool complete;
};

net::RequestLimits smallLimits() {
    net::RequestLimits limits;
    limits.headBytes = 64;
    limits.bodyBytes = 8;
    return limits;
}

// A head of exactly size bytes: a request line padded out, then the empty line.
std::string headOf(size_t size) {
    std::string line = "GET /";
    return line + std::string(size - line.size() - 4, 'x') + "\r\n\r\n";
}

const std::string kPost = "POST / HTTP/1.0\r\n";

const FramingCase kCases[] = {
    {"CrlfHead", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", 0, true},
    {"HeadStillOpen", "GET / HTTP/1.0\r\nHost: x\r\n", 0, false},
    {"BareLfEnds", "GET / HTTP/1.0\n\n", 0, true},
    {"LfThenCrlfEnds", "GET / HTTP/1.0\r\n\n", 0, true},
    {"LineOfSpacesDoesNotEnd", "GET / HTTP/1.0\r\n \r\n", 0, false},
    {"BodyShort", kPost + "Content-Length: 5\r\n\r\nhell", 0, false},
    {"BodyWhole", kPost + "Content-Length: 5\r\n\r\nhello", 0, true},
    {"NameInAnyCaseSpaceBeforeColon", kPost + "content-LENGTH : 5\r\n\r\n", 0, false},
    {"NameAfterWhiteSpace", kPost + "\tContent-Length: 5\r\n\r\n", 0, false},
    {"AnotherHeadersName", kPost + "X-Content-Length: 5\r\n\r\n", 0, true},
    {"NoBodyButForPost", "GET / HTTP/1.0\r\nContent-Length: 5\r\n\r\n", 0, true},
    {"FirstOfTwoCounts", kPost + "Content-Length: 2\r\nContent-Length: 5\r\n\r\nhi", 0, true},
    {"DigitsBeforeJunkCount", kPost + "Content-Length: 2abc\r\n\r\nhi", 0, true},
    {"NegativeIsNone", kPost + "Content-Length: -3\r\n\r\n", 0, true},
    {"BodyAtItsLimit", kPost + "Content-Length: 8\r\n\r\n12345678", 0, true},
    {"BodyOverItsLimit", kPost + "Content-Length: 9\r\n\r\n", 413, false},
    {"HugeBody", kPost + "Content-Length: 1e30\r\n\r\n", 413, false},
    {"HeadAtItsLimit", headOf(64), 0, true},
    {"HeadOverItsLimit", headOf(65), 431, false},
    {"OpenHeadAtItsLimit", std::string(64, 'x'), 0, false},
    {"OpenHeadOverItsLimit", std::string(65, 'x'), 431, false},
};

class RequestFramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(RequestFramingTest, FramesAsTheRulesSay) {
    const FramingCase &c = GetParam();
    net::RequestFrame frame = net::frameRequest(c.data, smallLimits());
    EXPECT_EQ(frame.refusal, c.refusal) << c.name;
    EXPECT_EQ(frame.complete, c.complete) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestFramingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FramingCase> &info) { return std::string(info.param.name); });

TEST(RequestFraming, RefusalsNameTheirLimit) {
    net::RequestLimits limits = smallLimits();
    EXPECT_EQ(net::refusalAnswer(431, limits),
              "HTTP/1.0 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 47\r\nConnection: close\r\n\r\nThe request head is over its limit of 64 bytes\n");
    EXPECT_EQ(net::refusalAnswer(413, limits),
              "HTTP/1.0 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 46\r\nConnection: close\r\n\r\nThe request body is over its limit of 8 bytes\n");
}

}  // namespace
