// Datagram sockets on loopback, and broadcast and multicast inside a
// network namespace of the test's own, never on the machine's network.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>

#include "script_fixture.h"
#include "socket_test_support.h"

using socket_test::freePort;
using socket_test::withPort;
using testing_host::run;
using testing_host::runOnNewContext;

namespace {

// Runs scripts that send and receive datagrams, and compares the text they return or print. The
// loopback tests take a port from freePort, write it into the script with withPort and bind the
// receiver before anything is sent, so a datagram waits in its queue and one thread can play both
// ends. The wake-up test instead shares a global socket between two threads. Broadcast and
// multicast need real interfaces, so runInNamespace starts the executable in a network namespace
// and hands its printed lines to the last test, which skips when it gets none.
TEST(SocketUdpTest, DatagramRoundTripNamesItsSender) {
    std::string source = withPort(
        "var bytes = ''; for (var i = 0; i < 256; i++) bytes += String.fromCharCode(i);"
        "var receiver = new Socket('udp'); receiver.bind('127.0.0.1', PORT); receiver.setTimeout(5);"
        "var sender = new Socket('udp'); var r = [sender.sendTo('localhost', PORT, bytes)];"
        "var got = receiver.recvFrom('*', 0);"
        "r.push(Object.keys(got), got.ip, got.port === sender.peerPort, sender.peerPort > 0, got.data === bytes);"
        "receiver.close(); sender.close(); r.join()",
        freePort(SOCK_DGRAM));
    // 256 is what sendTo returns, the number of bytes sent. The nested key array is flattened by
    // join, giving ip,port,data. The last true shows that every byte value, NUL included, arrives
    // unchanged.
    EXPECT_EQ(run(source), "256,ip,port,data,127.0.0.1,true,true,true");
}

TEST(SocketUdpTest, RecvReadsOneDatagramAtATime) {
    std::string source = withPort(
        "var receiver = new Socket('udp'); receiver.bind('127.0.0.1', PORT); receiver.setTimeout(5);"
        "var sender = new Socket('udp'); sender.sendTo('127.0.0.1', PORT, 'first');"
        "sender.sendTo('127.0.0.1', PORT, 'second');"
        "var r = [receiver.recv(3), receiver.recv()]; receiver.close(); sender.close(); r.join()",
        freePort(SOCK_DGRAM));
    // A datagram is consumed whole by one read: recv(3) takes "fir" and the remaining "st" is
    // dropped, so the next recv starts at the second datagram.
    EXPECT_EQ(run(source), "fir,second");
}

TEST(SocketUdpTest, TimedOutRecvFromKeepsTheGivenPeer) {
    std::string result = run(
        "var s = new Socket('udp'); s.bind('127.0.0.1', 0); s.setTimeout(1);"
        "var r = [JSON.stringify(s.recvFrom('*', 5353)), JSON.stringify(s.recvFrom('localhost', 7)), s.host, s.port];"
        "s.close(); r.join(' ')");
    EXPECT_EQ(result, "{\"ip\":\"0.0.0.0\",\"port\":5353,\"data\":\"\"} "
                      "{\"ip\":\"127.0.0.1\",\"port\":7,\"data\":\"\"} localhost 7");
}

TEST(SocketUdpTest, CloseFromAnotherThreadWakesRecvFrom) {
    run(withPort("var waiting = new Socket('udp'); waiting.bind('127.0.0.1', PORT); waiting.setTimeout(30);",
                 freePort(SOCK_DGRAM)));
    auto reader = std::async(std::launch::async, [] { return runOnNewContext("waiting.recvFrom('*', 9).data.length"); });
    // A timeout here means the reader has not returned, so the close below meets a call that is
    // still waiting.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // This has to get through while the reader sits in recvFrom, so the wait must not keep other
    // threads out of the engine.
    run("waiting.close()");
    // The limit of 10 seconds lies below the socket's timeout of 30, so a reader that ends by its
    // own timeout fails here.
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reader.get(), "0");
}

// Runs a script on the bare executable in a new network namespace with a
// veth pair (10.77.0.1 and 10.77.0.2) and its default route on veth0; the
// script's printed lines, or an empty text when no namespace can be made.
std::string runInNamespace(const std::string &script) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/tarvo-netns-XXXXXX";
    if (!mkdtemp(folder)) return "";
    std::string dir = folder;
    mkdir((dir + "/scripts").c_str(), 0755);
    std::ofstream(dir + "/scripts/startup.js") << script;
    std::string copy = "cp '" TARVO_BARE_EXE "' '" + dir + "/tarvo'";
    // The steps are chained with &&, so the ready line is printed only after the whole network
    // set-up has succeeded. A new namespace starts with lo down, hence the first step. The timeout
    // ends a script that hangs.
    std::string command =
        "unshare -n sh -c 'ip link set lo up && ip link add veth0 type veth peer name veth1"
        " && ip addr add 10.77.0.1/24 dev veth0 && ip addr add 10.77.0.2/24 dev veth1"
        " && ip link set veth0 up && ip link set veth1 up && ip route add default dev veth0"
        " && echo namespace-ready && cd " + dir + " && timeout 60 ./tarvo' 2>&1";
    std::string output;
    if (std::system(copy.c_str()) == 0) {
        if (FILE *pipe = popen(command.c_str(), "r")) {
            std::array<char, 4096> buffer;
            size_t n;
            while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
            pclose(pipe);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    const std::string ready = "namespace-ready\n";
    // Output without the leading ready line, such as an error from unshare, becomes an empty text.
    // A script that prints nothing gives the same result, so scripts run here should print at
    // least one line.
    return output.compare(0, ready.size(), ready) == 0 ? output.substr(ready.size()) : "";
}

// Each line() call yields one line of the text expected below, and attempt() turns an exception
// into its message. The broadcast check accepts either veth address as the sender. Bit 0x20 is
// cleared from the flags, so 21 and 53 both print as 21.
const char *kNamespaceScript = R"(
function line(text) { System.print(text); }
function attempt(f) { try { return f(); } catch (e) { return e.message; } }

var receiver = new Socket('udp'); receiver.bind('*', 40555); receiver.setTimeout(5);
var sender = new Socket('udp');
var sent = sender.sendTo('*', 40555, 'hello');
var got = receiver.recvFrom('*', 40555);
line('broadcast ' + sent + ' ' + got.data + ' ' + (got.port === sender.peerPort) + ' ' + /^10\.77\.0\.[12]$/.test(got.ip));

var member = new Socket('udp'); member.bind('*', 40556); member.setTimeout(5);
member.setSockMulticastOpt({groupAddr: '224.0.0.251', interfaceAddr: '10.77.0.1'});
var caster = new Socket('udp');
caster.setSockMulticastOpt({groupAddr: '224.0.0.251', interfaceAddr: '10.77.0.1'});
caster.sendTo('224.0.0.251', 40556, 'multi');
var heard = member.recvFrom('*', 40556);
line('multicast ' + heard.data + ' from ' + heard.ip);

line('any interface ' + attempt(function () {
    new Socket('udp').setSockMulticastOpt({groupAddr: '224.0.0.251', interfaceAddr: ''}); return 'joined'; }));
line(attempt(function () { new Socket('udp').setSockMulticastOpt({groupAddr: '10.77.0.2', interfaceAddr: ''}); }));

Socket.getIfList().forEach(function (entry) {
    if (entry.name === 'veth0') line(entry.ip + ' ' + (entry.flags & ~0x20));
});
line('unknown reverse ' + JSON.stringify(Socket.getHostInfos('10.77.0.9')));
line('local ' + (Socket.getLocalAddress() === Socket.getHostInfos(Socket.getHostName()).ip));
)";

TEST(SocketNamespaceTest, BroadcastAndMulticastReachTheirReceivers) {
    std::string output = runInNamespace(kNamespaceScript);
    if (output.empty()) GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(output,
              "broadcast 5 hello true true\n"
              "multicast multi from 10.77.0.1\n"
              "any interface joined\n"
              "Socket.setSockMulticastOpt: setsockopt(IP_ADD_MEMBERSHIP) fails with errno 22\n"
              "10.77.0.1 21\n"
              "unknown reverse {\"ip\":\"10.77.0.9\"}\n"
              "local true\n");
}

}  // namespace
