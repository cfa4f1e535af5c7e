// The package reader: finding a block appended to a file, its directory,
// byte-exact members, refusal of broken blocks and concurrent extraction.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "script_fixture.h"

using file_fixture::Member;
using file_fixture::TempDir;
using testing_host::run;
using testing_host::runOnNewContext;

namespace {

// Leaves the opened File in a script global of the given name for later run calls, and returns the
// text of what initAFS answered.
std::string openPackage(const std::string &variable, const std::string &path) {
    return run("var " + variable + " = new File('" + path + "', 'rb'); " + variable + ".initAFS()");
}

std::vector<Member> smallPackage() {
    return {{"scripts/startup.js", "include('x');\n", 1700000000000, "module:\"app\""},
            {"bin/action.sh", "#!/bin/sh\n", 1700000001000, "module:\"shutdown\", extract:true"}};
}

struct WindowCase {
    size_t hostSize;
    size_t trailing;
    bool found;
};

class FilePackageWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(FilePackageWindow, FindsTheBlockWithinTheLast20000Bytes) {
    TempDir dir;
    const WindowCase &c = GetParam();
    std::string block = file_fixture::packageBlock(smallPackage());
    file_fixture::writeFile(dir / "host", file_fixture::randomBytes(c.hostSize, 1) + block +
                                              file_fixture::randomBytes(c.trailing, 2));
    EXPECT_EQ(openPackage("win", dir / "host"), c.found ? "true" : "false");
    // The search reads near the end of the file, yet the position scripts see must stay at the
    // start, whether a block was found or not.
    EXPECT_EQ(run("win.pos"), "0");
    if (c.found) {
        // afs.pos is the block's offset in the file, here the number of host bytes before it, and
        // afs.size is the length of the whole block.
        EXPECT_EQ(run("[win.afs.pos, win.afs.size, win.extract('scripts/startup.js')].join('|')"),
                  std::to_string(c.hostSize) + "|" + std::to_string(block.size()) + "|include('x');\n");
    } else {
        EXPECT_EQ(run("typeof win.afs"), "undefined");
    }
}

// The marker and the length take 8 bytes, and these must lie in the last 20000: 19992 + 8 = 20000
// is found, 19993 + 8 = 20001 is not. The block itself may start earlier, as it does in the 19992
// case. The last case has no host bytes and too many trailing ones.
INSTANTIATE_TEST_SUITE_P(Trailers, FilePackageWindow,
                         ::testing::Values(WindowCase{0, 0, true}, WindowCase{30000, 0, true},
                                           WindowCase{5000, 11800, true}, WindowCase{5000, 19992, true},
                                           WindowCase{5000, 19993, false}, WindowCase{0, 25000, false}));

TEST(FilePackage, MembersAndDirectoryComeBackExactly) {
    TempDir dir;
    std::string big = file_fixture::randomBytes(100000, 3);
    std::vector<Member> members = {
        {"bin/all.bin", file_fixture::allByteValues(), 1600000000000, "module:\"app\""},
        {"empty.txt", "", 1600000001000, "module:\"app\""},
        // Index-like names: the engine lists them first, the streams follow the text.
        {"7", "seven", 1600000002000, "module:\"usb\""},
        {"3", "three", 1600000003000, "module:\"usb\", extract:true, note:'say \\\"hi\\\" \\x41\\u0042'"},
        {"scripts/big.js", big, 1600000004000, "module:\"app\", weight:-1.5e3"},
    };
    std::string block = file_fixture::packageBlock(members);
    file_fixture::writeFile(dir / "tarvo", "ELF-ish core bytes" + block);
    ASSERT_EQ(openPackage("pkg", dir / "tarvo"), "true");
    for (const Member &m : members) EXPECT_EQ(run("pkg.extract('" + m.path + "')"), m.content) << m.path;
    EXPECT_EQ(run("var fsd = pkg.afs.fsd; [Object.keys(pkg.afs).join(), Object.keys(fsd).sort().join()].join('|')"),
              "size,pos,fsd|3,7,bin/all.bin,empty.txt,scripts/big.js");
    EXPECT_EQ(run("var e = fsd['3']; [e.size, e.time, e.module, e.extract === true, e.note, Object.keys(e).join()].join('|')"),
              "5|1600000003000|usb|true|say \"hi\" AB|size,csize,time,module,extract,note,pos");
    // 7 is written ahead of 3, so its stream lies first although the engine lists 3 first. Offsets
    // taken from the engine's key order would swap the two members.
    EXPECT_EQ(run("[fsd['scripts/big.js'].weight, fsd['7'].pos < fsd['3'].pos, fsd['empty.txt'].size].join()"),
              "-1500,true,0");
    // pos = start + 8 + C + the csize of every earlier entry in the text.
    EXPECT_EQ(run("var order = ['bin/all.bin', 'empty.txt', '7', '3', 'scripts/big.js'], ok = true;"
                  "for (var i = 1; i < order.length; i++)"
                  "  ok = ok && fsd[order[i]].pos == fsd[order[i - 1]].pos + fsd[order[i - 1]].csize;"
                  "[ok, fsd['bin/all.bin'].pos > pkg.afs.pos + 8].join()"),
              "true,true");
    // Both assignments are ignored, so a script cannot redirect a later extract by changing an
    // offset or dropping the directory.
    EXPECT_EQ(run("fsd['7'].pos = 0; pkg.afs.fsd = null; [fsd['7'].pos > 0, pkg.afs.fsd === fsd].join()"), "true,true");
    EXPECT_EQ(run("pkg.pos"), "0");
}

using Mutation = std::function<void(std::string &bytes, size_t start)>;

// mutate receives the whole file and the offset at which its block starts.
struct BrokenCase {
    const char *name;
    Mutation mutate;
};

void putBigEndian(std::string &bytes, size_t at, uint32_t v) { bytes.replace(at, 4, file_fixture::bigEndian32(v)); }

// The cast matters for bytes above 0x7F: a signed char such as 0xAB would be widened with ones and
// overwrite the higher bytes of v.
uint32_t getBigEndian(const std::string &bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A whole file made from a directory text of the test's own.
Mutation withDirectory(const std::string &text, const std::string &memberArea) {
    // The texts are captured by value because the function outlives this call. The host bytes
    // before start are kept, and memberArea goes in as it stands, not compressed.
    return [text, memberArea](std::string &bytes, size_t start) {
        bytes = bytes.substr(0, start) + file_fixture::blockFromDirectory(text, {memberArea});
    };
}

TEST(FilePackage, BrokenBlocksAreRefusedCleanly) {
    const size_t hostSize = 1000;
    // In a block, C is at s, D at s + 4, the compressed directory at s + 8, and marker and N are
    // the last 8 bytes. Erasing 100 bytes before that trailer leaves N unchanged, so it leads to
    // offset 900 instead of 1000. A length of 16 covers only the two size fields and the trailer,
    // with no room for a directory. 65 << 20 is 1 MiB over the limit the case names.
    BrokenCase cases[] = {
        {"three bytes", [](std::string &b, size_t) { b = "abc"; }},
        {"cut by one byte", [](std::string &b, size_t) { b.pop_back(); }},
        {"members cut away", [](std::string &b, size_t) { b.erase(b.size() - 108, 100); }},
        {"only the trailer", [](std::string &b, size_t) { b = b.substr(b.size() - 8); }},
        {"length past the start", [](std::string &b, size_t) { putBigEndian(b, b.size() - 4, 0xFFFFFFF0u); }},
        {"length shorter than a header", [](std::string &b, size_t) { putBigEndian(b, b.size() - 4, 16); }},
        {"directory past the marker", [](std::string &b, size_t s) { putBigEndian(b, s, getBigEndian(b, s) + 1000); }},
        {"directory text over 64 MiB", [](std::string &b, size_t s) { putBigEndian(b, s + 4, 65u << 20); }},
        {"directory stream damaged", [](std::string &b, size_t s) { b[s + 12] ^= 0x5A; b[s + 13] ^= 0xA5; }},
        {"directory is not a literal", withDirectory("this is not a directory", "")},
        {"directory would run code", withDirectory("({'a':{size:1, csize:0, time:(pwned = 1)}})", "")},
        {"member past the marker", withDirectory("({'a':{size:4, csize:500, time:0}})", "abcd")},
        {"negative csize", withDirectory("({'a':{size:4, csize:-4, time:0}, 'b':{size:4, csize:8, time:0}})", "abcdefgh")},
        {"entry without csize", withDirectory("({'a':{size:4, time:0}})", "abcd")},
        {"marker inside member data, bytes after the block",
         [](std::string &b, size_t s) {
             // The explicit 8 keeps the NUL bytes, which would otherwise end the string. Marker,
             // four length bytes and junk make the 12 bytes that csize states, so the directory
             // agrees with its data.
             std::string area = std::string("\xAB\xCD\xAB\xCD\x00\x00\x00\x30", 8) + "junk";
             b = b.substr(0, s) + file_fixture::blockFromDirectory("({'sig':{size:4, csize:12, time:0}})", {area}) +
                 std::string(100, 'S');
         }},
    };
    TempDir dir;
    std::string good = file_fixture::randomBytes(hostSize, 4) + file_fixture::packageBlock(smallPackage());
    for (const BrokenCase &c : cases) {
        // Each case starts from a fresh copy, so the damage does not add up. The block follows the
        // host directly, which makes hostSize its start.
        std::string bytes = good;
        c.mutate(bytes, hostSize);
        file_fixture::writeFile(dir / "broken", bytes);
        EXPECT_EQ(openPackage("broken", dir / "broken"), "false") << c.name;
        // A refusal leaves no afs behind and the position at 0. pwned would exist as a global if
        // the directory text had been run as code instead of parsed.
        EXPECT_EQ(run("[typeof broken.afs, broken.pos, typeof pwned].join()"), "undefined,0,undefined") << c.name;
    }
}

TEST(FilePackage, ADirectoryTooLargeForTheEngineFailsTheCall) {
    TempDir dir;
    std::string bytes = file_fixture::packageBlock(smallPackage());
    // There are no host bytes, so offset 4 is the D field. 40 MiB stays below the 64 MiB limit, so
    // the block is not refused for its size and the failure comes from the allocation.
    putBigEndian(bytes, 4, 40u << 20);
    file_fixture::writeFile(dir / "huge", bytes);
    // Here the call throws instead of answering false, and afs already has pos and size but no
    // fsd.
    EXPECT_EQ(run("var huge = new File('" + (dir / "huge") + "', 'rb'); var message;"
                  "try { huge.initAFS(); } catch (e) { message = e.message; }"
                  "[message, huge.afs.pos, huge.afs.size, typeof huge.afs.fsd].join()"),
              "AFS: cannot allocate memory,0," + std::to_string(bytes.size()) + ",undefined");
}

TEST(FilePackage, ADamagedMemberGivesWhatInflatedAndIsReported) {
    TempDir dir;
    std::string content;
    // 38890 bytes that compress well but differ from line to line, so a wrong or shifted part
    // would not pass as a prefix.
    for (int i = 0; i < 4000; ++i) content += "line " + std::to_string(i) + "\n";
    std::string stream = file_fixture::zlibCompress(content);
    stream.resize(stream.size() / 2);
    // csize states the halved length, so the directory is consistent and the package opens; the
    // damage shows only when the member is inflated.
    std::string text = "({'cut.txt':{size:" + std::to_string(content.size()) + ", csize:" +
                       std::to_string(stream.size()) + ", time:0}})";
    file_fixture::writeFile(dir / "cut", file_fixture::blockFromDirectory(text, {stream}));
    ASSERT_EQ(openPackage("cut", dir / "cut"), "true");
    testing::internal::CaptureStdout();
    std::string got = run("cut.extract('cut.txt')", "unpack.js");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unpack.js:1 File.extract: member 'cut.txt' is damaged (data error)\n");
    EXPECT_FALSE(got.empty());
    EXPECT_LT(got.size(), content.size());
    // What came out must be an exact prefix of the content, with no filler after it.
    EXPECT_EQ(content.compare(0, got.size(), got), 0);
}

TEST(FilePackage, ExtractFailsForWhatThePackageLacks) {
    TempDir dir;
    file_fixture::writeFile(dir / "plain", "no package here");
    file_fixture::writeFile(dir / "packed", file_fixture::packageBlock(smallPackage()));
    // The answer is false here and is left unchecked. The file is open all the same, so extract
    // throws instead of giving undefined.
    openPackage("plain", dir / "plain");
    openPackage("packed", dir / "packed");
    // toString exists on every ordinary script object, so the lookup must accept only the
    // directory's own entries. Names are compared as written: a leading ./ is not removed. An
    // object on which initAFS was not called has no package, even if its file contains one.
    struct Case {
        std::string call;
        std::string result;
    } cases[] = {
        {"plain.extract('scripts/startup.js')", "throws Error: File.extract: no package in '" + (dir / "plain") + "'"},
        {"packed.extract('scripts/none.js')", "throws Error: File.extract: no member 'scripts/none.js' in the package"},
        {"packed.extract('toString')", "throws Error: File.extract: no member 'toString' in the package"},
        {"packed.extract('./scripts/startup.js')",
         "throws Error: File.extract: no member './scripts/startup.js' in the package"},
        {"new File('" + (dir / "packed") + "', 'rb').extract('bin/action.sh')",
         "throws Error: File.extract: no package in '" + (dir / "packed") + "'"},
        {"packed.extract('bin/action.sh')", "#!/bin/sh\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.call), c.result) << c.call;
}

TEST(FilePackage, EightThreadsExtractAtOnce) {
    TempDir dir;
    std::vector<Member> members;
    // Lengths run from 40000 to 40000 + 997 * 7 = 46979 and each seed differs, so bytes of one
    // member cannot pass for another.
    for (int i = 0; i < 8; ++i)
        members.push_back({"m" + std::to_string(i), file_fixture::randomBytes(40000 + 997 * i, 10 + i), 0, ""});
    file_fixture::writeFile(dir / "shared", file_fixture::randomBytes(777, 9) + file_fixture::packageBlock(members));
    ASSERT_EQ(openPackage("shared", dir / "shared"), "true");
    for (const Member &m : members) ASSERT_EQ(run("shared.extract('" + m.path + "')"), m.content);
    // The references are built after each member matched its source, so the threads can compare
    // inside the script.
    run("var reference = []; for (var i = 0; i < 8; i++) reference.push(shared.extract('m' + i));");

    // The vector has its final size before the threads start and each thread writes only its own
    // slot, so no lock is needed. t is copied because the loop goes on changing it. Each thread
    // does 20 * 8 = 160 extractions, starting at member t to make different members overlap on the
    // one shared File.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&results, t] {
            // Locals: every context shares the global object.
            results[t] = runOnNewContext("(function () { var wrong = 0; for (var round = 0; round < 20; round++)"
                                         "  for (var k = 0; k < 8; k++) {"
                                         "    var i = (k + " + std::to_string(t) + ") % 8;"
                                         "    if (shared.extract('m' + i) !== reference[i]) wrong++; }"
                                         "  return wrong; })()");
        });
    for (std::thread &t : threads) t.join();
    // 0 is the count of wrong results; an error thrown in a thread would come back as other text
    // and fail here too.
    for (const std::string &r : results) EXPECT_EQ(r, "0");
}

}  // namespace
