// The Socket class on loopback: construction, stream round trips, failures
// and their texts, time-outs, closes from other threads and collection.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/time.h>

#include "script_fixture.h"
#include "socket_test_support.h"

using socket_test::freePort;
using socket_test::withPort;
using testing_host::run;
using testing_host::ScriptCase;
using testing_host::runOnNewContext;

namespace {

// In the sources, PORT stands for a free loopback port.
class SocketScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SocketScriptTest, GivesExpectedResult) {
    int port = freePort();
    std::string source = withPort(GetParam().source, port);
    EXPECT_EQ(run(source), withPort(GetParam().expected, port)) << source;
}

// Several rows catch a failure and then use the same socket again, joining both messages with " /
// ". They show that a failed connect, bind or sendTo closes the socket, since the next call finds
// it not initialized. A failed connect still keeps host and port, whereas a plain close leaves
// only ip. The port loses its fraction: 8080.9 is reported as 8080.
const ScriptCase kSocketCases[] = {
    {"ConstructorWithoutType", "new Socket()", "throws Error: Native function format error: Socket(<type>)"},
    {"UnknownType", "new Socket('sctp')", "throws Error: Socket: Unable to create socket"},
    {"TypeKeepsItsCase",
     "var s = new Socket('TCP'); var r = [s.type, typeof s.peer, s.peer >= 0, Object.keys(s)]; s.close(); r.join()",
     "TCP,number,true,type,peer"},
    {"PeerIsReadOnly", "var s = new Socket('udp'); var p = s.peer; s.peer = p + 1; var r = s.peer === p; s.close(); r",
     "true"},
    {"CloseTwiceKeepsIpOnly",
     "var s = new Socket('tcp'); s.bind('127.0.0.1', PORT); s.close(); s.close();"
     "[s.host, s.peer, s.port, s.ip].map(String).join()",
     "undefined,undefined,undefined,127.0.0.1"},
    {"CloseWithoutRecord", "Socket.prototype.close.call({}); 'closed'", "closed"},
    {"ConnectToUnresolvableNameCloses",
     "var s = new Socket('tcp'); var m = [];"
     "try { s.connect('no..such.host', 80); } catch (e) { m.push(e.message); }"
     "try { s.send('x'); } catch (e) { m.push(e.message); } m.push(s.host, s.port); m.join(' / ')",
     "Socket.connect: Can't get host by name on 'no..such.host' / Socket.send: Socket not initialized / "
     "no..such.host / 80"},
    {"ConnectRefused", "new Socket('tcp').connect('127.0.0.1', PORT)",
     "throws Error: Socket.connect: connect error on '127.0.0.1'"},
    {"BindConflict",
     "var a = new Socket('tcp'); a.bind('127.0.0.1', PORT); var b = new Socket('tcp');"
     "var r = 'bound twice'; try { b.bind('127.0.0.1', PORT); } catch (e) { r = e.message; } a.close(); r",
     "Socket.bind: Bind error on '127.0.0.1:PORT'"},
    {"BindToForeignAddressCloses",
     "var s = new Socket('tcp'); var m = [];"
     "try { s.bind('198.51.100.7', 8080.9); } catch (e) { m.push(e.message); }"
     "try { s.bind('127.0.0.1', 8080); } catch (e) { m.push(e.message); } m.join(' / ')",
     "Socket.bind: Bind error on '198.51.100.7:8080' / Socket.bind: Not initialized"},
    {"BindToUnresolvableName", "new Socket('udp').bind('no..such.host', 53)",
     "throws Error: Socket.bind: Bind error on 'no..such.host:53'"},
    {"DatagramBindToAnyDoesNotListen",
     "var s = new Socket('udp'); s.bind('*', PORT); var r = s.ip;"
     "try { s.accept(); } catch (e) { r += ' ' + e.message; } s.close(); r",
     "0.0.0.0 Socket.accept: Accept error"},
    {"SendOnDatagramSocket", "var s = new Socket('udp'); var r = s.send('abc'); s.close(); r", "-1"},
    {"RecvNegativeSize", "new Socket('tcp').recv(-1)", "throws Error: Socket.recv: Unable to allocate buffer"},
    {"RecvBeyondTheHeap", "new Socket('tcp').recv(1e9)", "throws Error: Socket.recv: Unable to allocate buffer"},
    {"RecvOfNothing", "var s = new Socket('tcp'); var r = JSON.stringify(s.recv(0)); s.close(); r", "\"\""},
    {"UndefinedTimeoutChangesNothing",
     "var s = new Socket('tcp'); s.setTimeout(undefined); var r = 'timeout' in s; s.close(); r", "false"},
    {"TimeoutKeptAsGiven", "var s = new Socket('tcp'); s.setTimeout('2'); var r = typeof s.timeout; s.close(); r",
     "string"},
    {"SendToUndefinedHost", "new Socket('udp').sendTo(undefined, 53, 'x')",
     "throws Error: Socket.sendTo: host is not defined"},
    {"SendToUnresolvableNameCloses",
     "var s = new Socket('udp'); var m = [];"
     "try { s.sendTo('no..such.host', 53, 'x'); } catch (e) { m.push(e.message); }"
     "try { s.recv(); } catch (e) { m.push(e.message); } m.join(' / ')",
     "Socket.sendTo: Can't get host by name on 'no..such.host' / Socket.recv: Socket not initialized"},
    {"RecvFromUnresolvableName", "new Socket('udp').recvFrom('no..such.host', 53)",
     "throws Error: Socket.recvFrom: Can't get host by name on 'no..such.host'"},
    {"MulticastOptionsUndefined", "var s = new Socket('udp'); s.setSockMulticastOpt(undefined); s.close(); 'ok'",
     "ok"},
    {"MulticastWithoutInterfaceField", "new Socket('udp').setSockMulticastOpt({groupAddr: '224.0.0.251'})",
     "throws Error: Socket.setSockMulticastOpt: Invalid interface address"},
    {"MulticastBadGroup", "new Socket('udp').setSockMulticastOpt({groupAddr: 'no..group', interfaceAddr: ''})",
     "throws Error: Socket.setSockMulticastOpt: Invalid groupAddr"},
};

// The row's name becomes part of the test's name, so names must be unique within the table and
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(SocketScripts, SocketScriptTest, ::testing::ValuesIn(kSocketCases),
                         testing_host::caseName);

// Each failure's code, by its name in Socket.error (or its number when the
// table names none), before its message; the sources call fails(f).
class SocketErrorCodeTest : public ::testing::TestWithParam<ScriptCase> {};

// The comparison is strict, so an error without a code matches no name and is printed as
// "undefined: ...", which the NotInitializedHasNone row expects. A call that does not throw gives
// "no failure" and so cannot pass for an expected error.
const char kFails[] =
    "function fails(f) { try { f(); } catch (e) {"
    "  for (var name in Socket.error) if (Socket.error[name] === e.code) return name + ': ' + e.message;"
    "  return e.code + ': ' + e.message; } return 'no failure'; }\n";

TEST_P(SocketErrorCodeTest, CarriesItsCode) {
    int port = freePort();
    // The helper is put in front of each source, so that fails() is defined in the same evaluation
    // that calls it.
    std::string source = kFails + withPort(GetParam().source, port);
    EXPECT_EQ(run(source), withPort(GetParam().expected, port)) << source;
}

// The bare numbers 99, 22 and 95 are Linux errno values for which Socket.error has no name. In the
// last row the assignment of 1 has no effect: addressInUse stays 98, and the table has 12 names.
const ScriptCase kErrorCodeCases[] = {
    {"ConnectRefused", "fails(function () { new Socket('tcp').connect('127.0.0.1', PORT); })",
     "connectionRefused: Socket.connect: connect error on '127.0.0.1'"},
    {"ConnectToUnresolvableName", "fails(function () { new Socket('tcp').connect('no..such.host', 80); })",
     "hostNotFound: Socket.connect: Can't get host by name on 'no..such.host'"},
    {"BindConflict",
     "var a = new Socket('tcp'); a.bind('127.0.0.1', PORT);"
     "var r = fails(function () { new Socket('tcp').bind('127.0.0.1', PORT); }); a.close(); r",
     "addressInUse: Socket.bind: Bind error on '127.0.0.1:PORT'"},
    {"BindToForeignAddressCarriesItsErrno", "fails(function () { new Socket('tcp').bind('198.51.100.7', 8080); })",
     "99: Socket.bind: Bind error on '198.51.100.7:8080'"},
    {"SendToUnresolvableName", "fails(function () { new Socket('udp').sendTo('no..such.host', 53, 'x'); })",
     "hostNotFound: Socket.sendTo: Can't get host by name on 'no..such.host'"},
    {"JoinOfNoGroup",
     "fails(function () { new Socket('udp').setSockMulticastOpt({groupAddr: '10.77.0.2', interfaceAddr: ''}); })",
     "22: Socket.setSockMulticastOpt: setsockopt(IP_ADD_MEMBERSHIP) fails with errno 22"},
    {"AcceptOnDatagramSocket",
     "var s = new Socket('udp'); s.bind('*', PORT); var r = fails(function () { s.accept(); }); s.close(); r",
     "95: Socket.accept: Accept error"},
    {"NotInitializedHasNone", "fails(function () { Object.create(Socket.prototype).recv(); })",
     "undefined: Socket.recv: Socket not initialized"},
    {"TableIsReadOnly",
     "Socket.error.addressInUse = 1; Socket.error.addressInUse + ' ' + Object.keys(Socket.error).length", "98 12"},
};

INSTANTIATE_TEST_SUITE_P(SocketErrors, SocketErrorCodeTest, ::testing::ValuesIn(kErrorCodeCases),
                         testing_host::caseName);

// One method call with valid-looking arguments and the message it must give on an object that
// holds no usable socket.
struct UnusableCase {
    const char *call;
    const char *message;
    bool closedToo;  // the method also refuses a closed socket
};

class SocketUnusableTest : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(SocketUnusableTest, ReportsNotInitialized) {
    const UnusableCase &c = GetParam();
    std::string expected = std::string("throws Error: ") + c.message;
    // Object.create gives an object that has the methods but never went through the constructor,
    // so there is no socket record behind it.
    EXPECT_EQ(run(std::string("var s = Object.create(Socket.prototype); s.") + c.call), expected) << "no record";
    // Only the marked methods are tried on a closed socket; for the others the table makes no
    // statement about that state.
    if (c.closedToo) {
        EXPECT_EQ(run(std::string("var s = new Socket('udp'); s.close(); s.") + c.call), expected) << "closed";
    }
}

const UnusableCase kUnusable[] = {
    {"connect('127.0.0.1', 1)", "Socket.connect: Socket not initialized", false},
    {"bind('*', 1)", "Socket.bind: Not initialized", true},
    {"accept()", "Socket.accept: Socket not initialized", false},
    {"setTimeout(1)", "Socket.setTimeout: Socket not initialized", true},
    {"setSockMulticastOpt({})", "Socket.setSockMulticastOpt: Socket not initialized", true},
    {"send('x')", "Socket.send: Socket not initialized", true},
    {"recv()", "Socket.recv: Socket not initialized", true},
    {"sendTo('127.0.0.1', 1, 'x')", "Socket.sendTo: Socket not initialized", false},
    {"recvFrom('*', 1)", "Socket.recvFrom: Socket not initialized", false},
};

// No naming function is given, so GoogleTest numbers these tests by row, from 0 to 8.
INSTANTIATE_TEST_SUITE_P(SocketMethods, SocketUnusableTest, ::testing::ValuesIn(kUnusable));

TEST(SocketTcpTest, RoundTripCarriesEveryByteValue) {
    // One thread can play both sides because the kernel completes the connection while it waits in
    // the listen queue, before accept is called. The receive is repeated until 256 characters are
    // there, since a stream may deliver them in pieces. recv(1) takes only the "p" and leaves
    // "ong" for the next call. After the client has closed, recv gives an empty text.
    std::string source = withPort(
        "var bytes = ''; for (var i = 0; i < 256; i++) bytes += String.fromCharCode(i);"
        "var server = new Socket('tcp'); server.bind('127.0.0.1', PORT);"
        "var client = new Socket('tcp'); client.connect('localhost', PORT);"
        "var conn = server.accept(); var r = [];"
        "r.push(client.ip, conn.ip, conn instanceof Socket, 'type' in conn, 'host' in conn, conn.peer > 0);"
        "r.push(client.send(bytes));"
        "var got = ''; while (got.length < 256) got += conn.recv();"
        "r.push(got === bytes);"
        "conn.send('pong'); r.push(client.recv(1), client.recv());"
        "client.close(); r.push(JSON.stringify(conn.recv()));"
        "conn.close(); server.close(); r.join()",
        freePort());
    EXPECT_EQ(run(source), "127.0.0.1,127.0.0.1,true,false,false,true,256,true,p,ong,\"\"");
}

TEST(SocketTcpTest, TimeoutEndsSilentReceiveWithEmptyText) {
    // The client stays open and silent during the receive, so the empty text comes from the
    // time-out and not from the end of the stream. The limit of 900 ms leaves some room below the
    // full second.
    std::string source = withPort(
        "var server = new Socket('tcp'); server.bind('127.0.0.1', PORT);"
        "var client = new Socket('tcp'); client.connect('127.0.0.1', PORT); var conn = server.accept();"
        "conn.setTimeout(1); var start = Date.now(); var got = conn.recv(); var waited = Date.now() - start;"
        "client.close(); conn.close(); server.close(); JSON.stringify(got) + ' ' + (waited >= 900)",
        freePort());
    EXPECT_EQ(run(source), "\"\" true");
}

// Reads the kernel's receive and send time-outs of a descriptor, in ms.
std::pair<long, long> timeoutsOf(int fd) {
    timeval rcv{}, snd{};
    socklen_t size = sizeof rcv;
    getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, &size);
    // getsockopt writes the stored length back into size, so it is set again before the second
    // call.
    size = sizeof snd;
    getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, &size);
    return {rcv.tv_sec * 1000 + rcv.tv_usec / 1000, snd.tv_sec * 1000 + snd.tv_usec / 1000};
}

TEST(SocketTcpTest, TimeoutDropsFractionOfSeconds) {
    // The variables are globals of the main context and outlive this call, so the calls below can
    // read and close the same sockets.
    run("var timed = new Socket('tcp'); timed.setTimeout(2.9); var halfSecond = new Socket('tcp');"
        "halfSecond.setTimeout(0.5);");
    // peer is the descriptor's number, which lets the test ask the kernel directly. A script that
    // threw would give text that stoi cannot convert, and the test would fail here.
    int timed = std::stoi(run("timed.peer"));
    int halfSecond = std::stoi(run("halfSecond.peer"));
    // 2.9 becomes 2 whole seconds or 2000 ms. 0.5 becomes 0, which for the kernel means no
    // time-out at all.
    EXPECT_EQ(timeoutsOf(timed), std::make_pair(2000L, 2000L));
    EXPECT_EQ(timeoutsOf(halfSecond), std::make_pair(0L, 0L));
    run("timed.close(); halfSecond.close();");
}

TEST(SocketTcpTest, SendFinishesBufferDespiteSendTimeout) {
    // The reader starts later than one send time-out, so a single system
    // send would stop part-way; it starts well within the second one, and
    // no pause of a slow sanitizer build beside a loaded machine (over 2 s
    // were seen) lasts a whole 10 s time-out.
    const int size = 8 << 20;
    std::string setup = withPort(
        "var server = new Socket('tcp'); server.bind('127.0.0.1', PORT);"
        "var client = new Socket('tcp'); client.connect('127.0.0.1', PORT); var conn = server.accept();"
        "client.setTimeout(10); var data = new Array(65537).join('x');"
        "while (data.length < SIZE) data += data; 'ready'",
        freePort());
    // The placeholder is four characters long and occurs once in the script.
    setup.replace(setup.find("SIZE"), 4, std::to_string(size));
    ASSERT_EQ(run(setup), "ready");
    // The reader needs a thread and a context of its own, because the send below blocks this one
    // until the data is taken. It finds conn as a global that the setup script left behind. After
    // the first sleep it also pauses 150 ms whenever its total lies in the first 64 KiB of a MiB,
    // so the sender keeps meeting a full buffer.
    auto reader = std::async(std::launch::async, [] {
        return runOnNewContext(
            "var total = 0, part; Probe.sleep(10500);"
            "while ((part = conn.recv()).length > 0) { total += part.length; if (total % 1048576 < 65536) "
            "Probe.sleep(150); } total");
    });
    // Closing the client after the send ends the stream. The reader's loop stops only at that
    // empty receive, so without the close reader.get() would not return in time.
    EXPECT_EQ(run("var sent = client.send(data); client.close(); sent"), std::to_string(size));
    EXPECT_EQ(reader.get(), std::to_string(size));
    // data is a global and would keep its 8 MiB alive for the later tests.
    run("conn.close(); server.close(); data = null;");
}

TEST(SocketTcpTest, CloseFromAnotherThreadWakesAccept) {
    // The 30 second time-out is a backstop: if the close did not wake the accept, the test would
    // fail at its 10 second wait, and the thread would still end by itself.
    run(withPort("var listener = new Socket('tcp'); listener.bind('127.0.0.1', PORT); listener.setTimeout(30);",
                 freePort()));
    auto start = std::chrono::steady_clock::now();
    auto waiter = std::async(std::launch::async, [] { return runOnNewContext("listener.accept()"); });
    // A wait that runs out shows that the accept is still blocked, so the close below really has
    // something to wake.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    run("listener.close()");
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), "throws Error: Socket.accept: Accept error");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(SocketTcpTest, CloseFromAnotherThreadWakesRecvAndKeepsItsDescriptor) {
    // The descriptor's number is saved in a variable beforehand, because peer is undefined once
    // the socket is closed.
    run(withPort("var server = new Socket('tcp'); server.bind('127.0.0.1', PORT);"
                 "var client = new Socket('tcp'); client.connect('127.0.0.1', PORT);"
                 "var conn = server.accept(); conn.setTimeout(30); var number = conn.peer;",
                 freePort()));
    auto reader = std::async(std::launch::async, [] { return runOnNewContext("JSON.stringify(conn.recv())"); });
    // The receive must still be waiting at this point; otherwise the check of the descriptor's
    // number below would prove nothing.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // While the receive still holds the descriptor, a new socket must not get its number.
    EXPECT_EQ(run("conn.close(); var other = new Socket('tcp'); other.peer === number"), "false");
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reader.get(), "\"\"");
    int number = std::stoi(run("number"));
    // This is checked only after the reader has finished, since its receive kept the descriptor
    // open until then. The socket in other is still open, but under a different number, so it
    // cannot make this call succeed.
    EXPECT_EQ(fcntl(number, F_GETFD), -1) << "the last hold closes the descriptor";
    run("other.close(); client.close(); server.close();");
}

TEST(SocketTcpTest, CollectedSocketIsClosedSilently) {
    testing::internal::CaptureStdout();
    // The socket is reachable only inside the function, so the collection can take it once the
    // function has returned. The kernel hands out the lowest free descriptor, so the next socket
    // getting the same number shows that the first one was closed.
    std::string result = run(
        "var number = (function () { var s = new Socket('tcp'); return s.peer; })(); Duktape.gc();"
        "var next = new Socket('tcp'); var r = next.peer === number; next.close(); r");
    // The capture ends before the checks, so that their own messages are not swallowed.
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, "true");
    EXPECT_EQ(printed, "");
}

}  // namespace
