// Host and interface information: lookups both ways and the interface list.
#include <gtest/gtest.h>

#include <unistd.h>

#include "script_fixture.h"

using testing_host::run;

namespace {

struct LookupCase {
    const char *name;
    const char *host;
    const char *expected;
};

class SocketHostInfosTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(SocketHostInfosTest, LooksUpTheRightWay) {
    // The host is pasted between single quotes, so a row must not contain a quote or a backslash.
    // "1.2.3" has too few dots for a reverse lookup; read as a name, its last part fills two bytes
    // and gives 1.2.0.3.
    EXPECT_EQ(run(std::string("JSON.stringify(Socket.getHostInfos('") + GetParam().host + "'))"),
              GetParam().expected);
}

// Every name here resolves, or fails, without asking a name server.
const LookupCase kLookups[] = {
    {"NameForward", "localhost", "{\"host\":\"localhost\",\"ip\":\"127.0.0.1\"}"},
    {"DottedQuadReverse", "127.0.0.1", "{\"host\":\"localhost\",\"ip\":\"127.0.0.1\"}"},
    {"EmptyGroupsStillDottedQuad", "1..2.3", "{\"ip\":\"1..2.3\"}"},
    {"TwoDotsIsAName", "1.2.3", "{\"host\":\"1.2.3\",\"ip\":\"1.2.0.3\"}"},
    {"FourDigitGroupIsAName", "1..2.3333", "{\"host\":\"1..2.3333\"}"},
    {"UnresolvableNameKeepsOnlyHost", "no..such.host", "{\"host\":\"no..such.host\"}"},
};

INSTANTIATE_TEST_SUITE_P(SocketLookups, SocketHostInfosTest, ::testing::ValuesIn(kLookups),
                         [](const ::testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.name); });

TEST(SocketHostInfoTest, GetHostInfosNeedsItsArgument) {
    EXPECT_EQ(run("Socket.getHostInfos()"), "throws Error: Native function format error: Socket.getHostInfos(<host>)");
}

TEST(SocketHostInfoTest, HostNameIsTheSystemName) {
    char name[256] = {0};
    // One byte less than the array is offered and the array starts zeroed, so the name is always
    // terminated.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(run("Socket.getHostName()"), name);
}

TEST(SocketHostInfoTest, InterfaceListHasLoopbackEntry) {
    // The joined keys fix the order of the properties as well as their names. Without a loopback
    // entry lo is undefined, the script throws, and the comparison fails on that text. The mask
    // 0x13 is 19 in decimal, so all three of its bits must be set.
    std::string result = run(
        "var list = Socket.getIfList(); var lo = list.filter(function (e) { return e.ip === '127.0.0.1'; })[0];"
        "var wellFormed = list.every(function (e) { return Object.keys(e).join() === 'ip,name,description,flags'"
        " && (e.flags & 0x08) === 0 && (e.flags & 0x10) !== 0; });"
        "[lo.name, lo.flags & 0x13, wellFormed].join()");
    EXPECT_EQ(result, "lo,19,true");
}

}  // namespace
