// File.codec, File.compress and File.uncompress: known answers, round trips
// of every byte value, the Base64 decoding rules and zlib failures.
#include <gtest/gtest.h>

#include "script_fixture.h"

using testing_host::run;

namespace {

// The script expression of the 256 byte values in order.
const char kAllBytes[] = "(function () { var s = ''; for (var i = 0; i < 256; i++) s += String.fromCharCode(i); return s; })()";
// Gives two digits for each character, with a leading zero for codes below 16: code 10 becomes 0a.
// Codes above 255 would give more than two digits, so it fits byte strings only.
const char kHex[] = "function hex(s) { var out = ''; for (var i = 0; i < s.length; i++)"
                    " out += (s.charCodeAt(i) < 16 ? '0' : '') + s.charCodeAt(i).toString(16); return out; }";

struct CodecCase {
    const char *expression;
    const char *expected;
};

class FileCodecKnownAnswers : public ::testing::TestWithParam<CodecCase> {};

// Expected values come from the openssl command line, e.g.
//   printf abc | openssl dgst -sha1
//   printf 'hello\0\0\0\0\0\0\0\0\0\0\0' | openssl enc -aes-128-cbc -nopad -K <sha1(pw)[0..15]> -iv <sha1(pw)[4..19]>
TEST_P(FileCodecKnownAnswers, MatchesTheReference) {
    // Each parameter is a test of its own and can be run alone, so the helpers are defined anew
    // before the expression uses them.
    run(std::string("var allBytes = ") + kAllBytes + ";" + kHex);
    EXPECT_EQ(run(GetParam().expression), GetParam().expected) << GetParam().expression;
}

// Modes 1 to 5 return their digest as hex text, mode 8 returns raw bytes and so needs hex() to be
// compared here. Encrypting allBytes gives 256 bytes; hashing them with mode 1 checks them all
// through 40 digits.
INSTANTIATE_TEST_SUITE_P(
    Openssl, FileCodecKnownAnswers,
    ::testing::Values(
        CodecCase{"File.codec(1, '')", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        CodecCase{"File.codec(1, 'abc')", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        CodecCase{"File.codec(1, allBytes)", "4916d6bdb7f78e6803698cab32d1586ea457dfc8"},
        CodecCase{"File.codec(2, 'abc')", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        CodecCase{"File.codec(3, '')", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        CodecCase{"File.codec(3, allBytes)", "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880"},
        CodecCase{"File.codec(4, 'abc')", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc"
                                          "2358baeca134c825a7"},
        CodecCase{"File.codec(5, 'abc')", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274f"
                                          "c1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        CodecCase{"hex(File.codec(8, 'hello', 'secret'))", "64ddb845042f0e223e329cc4919ed394"},
        CodecCase{"File.codec(1, File.codec(8, allBytes, 'secret'))", "7d732443a6d0cda7b502a3ac635ad2908d8f1152"},
        // The password ends at its first NUL; a missing one is the text "undefined".
        CodecCase{"File.codec(8, 'hello', 'secret\\u0000more') === File.codec(8, 'hello', 'secret')", "true"},
        CodecCase{"hex(File.codec(8, '0123456789abcdef'))", "dc7aca82efeaee8c702d8d8be1548ab0"}));

TEST(FileCodec, AesBlocksAndRoundTrips) {
    run(std::string("var allBytes = ") + kAllBytes + ";");
    // Joining n + 1 empty slots gives n characters. Input is filled up to whole blocks of 16, so
    // 17 becomes 32, but 16, 32 and 0 stay as they are: no extra block marks the padding, which is
    // why decryption cannot tell it from zeros of the content.
    EXPECT_EQ(run("[16, 17, 0, 32].map(function (n) { return File.codec(8, new Array(n + 1).join('x'), 'pw').length; }).join()"),
              "16,32,0,32");
    // Every byte value but trailing zeros survives; zeros at the end are the padding's.
    EXPECT_EQ(run("var rotated = allBytes.slice(1) + '\\u0000'; File.codec(9, File.codec(8, rotated, 'pw'), 'pw') === "
                  "allBytes.slice(1)"),
              "true");
    EXPECT_EQ(run("File.codec(9, File.codec(8, allBytes, 'pw'), 'pw') === allBytes"), "true");
    EXPECT_EQ(run("File.codec(9, File.codec(8, '\\u0000\\u0000', 'pw'), 'pw') === ''"), "true");
    EXPECT_EQ(run("File.codec(8, 'abc') === File.codec(8, 'abc', 'undefined')"), "true");
    // A wrong password is not detected; it only yields different bytes.
    EXPECT_EQ(run("var other = File.codec(9, File.codec(8, 'attack at dawn', 'pw'), 'wrong'); other !== 'attack at dawn'"),
              "true");
    // A length that is not whole blocks decrypts its whole blocks only.
    EXPECT_EQ(run("var c = File.codec(8, '0123456789abcdefXYZ', 'pw'); File.codec(9, c.slice(0, 20), 'pw')"),
              "0123456789abcdef");
    // Five bytes hold no whole block, so nothing comes out. In the case above, 19 characters
    // encrypt to 32 bytes, and the 20 kept of them hold one block, the first 16 characters.
    EXPECT_EQ(run("File.codec(9, 'short', 'pw')"), "");
}

TEST(FileCodec, Base64FollowsItsDecodingRules) {
    run(std::string("var allBytes = ") + kAllBytes + ";");
    // Characters outside the alphabet are dropped first, including - and _, so TW-_Fu reads as
    // TWFu. Then only full groups of four count: TWFuTQ gives Man and loses TQ, and TWF alone
    // gives nothing. Encoding adds no line breaks: 256 bytes make 86 groups of three, the last one
    // padded, and 86 * 4 = 344.
    struct Case {
        const char *expression;
        const char *expected;
    } cases[] = {
        {"File.codec(16, '')", ""},
        {"File.codec(16, 'M')", "TQ=="},
        {"File.codec(16, 'Ma')", "TWE="},
        {"File.codec(16, 'Man')", "TWFu"},
        {"File.codec(16, '\\u00ff\\u00fe\\u00fd')", "//79"},
        {"File.codec(17, 'TQ==')", "M"},
        {"File.codec(17, 'TW\\r\\nFu')", "Man"},
        {"File.codec(17, ' T W E = ')", "Ma"},
        {"File.codec(17, 'TWF')", ""},
        {"File.codec(17, 'TWFuTQ')", "Man"},
        {"File.codec(17, '====')", ""},
        {"File.codec(17, 'T')", ""},
        {"File.codec(17, 'TW')", ""},
        {"File.codec(17, 'TW-_Fu')", "Man"},
        {"File.codec(17, File.codec(16, allBytes)) === allBytes", "true"},
        {"File.codec(16, allBytes).length", "344"},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.expression), c.expected) << c.expression;
}

TEST(FileCodec, OtherModesGiveNoValue) {
    for (const char *mode : {"0", "6", "7", "18", "'x'", "-1"})
        EXPECT_EQ(run(std::string("typeof File.codec(") + mode + ", 'abc')"), "undefined") << mode;
    // The mode is cut to a whole number; rounding would turn 3.9 into 4, another digest.
    EXPECT_EQ(run("File.codec(3.9, '')"), run("File.codec(3, '')"));
    EXPECT_EQ(run("File.codec(1)"), "throws Error: Native function format error: File.codec(mode, in, [password])");
}

TEST(FileCompress, RoundTripsAndEdges) {
    run(std::string("var allBytes = ") + kAllBytes + ";");
    EXPECT_EQ(run("var z = File.compress(allBytes + allBytes); File.uncompress(z, 512) === allBytes + allBytes"), "true");
    // Even empty input gives a full zlib stream: two header bytes, the first being 120 (0x78), two
    // bytes of empty data and a four-byte checksum, 8 in all.
    EXPECT_EQ(run("var e = File.compress(''); [e.length, e.charCodeAt(0), File.uncompress(e, 10) === ''].join()"),
              "8,120,true");
    EXPECT_EQ(run("var big = new Array(20001).join('tarvo'); File.uncompress(File.compress(big), big.length) === big"),
              "true");
    EXPECT_EQ(run("File.compress()"), "throws Error: Native function format error: File.compress(<content>)");
    EXPECT_EQ(run("File.uncompress('x')"),
              "throws Error: Native function format error: File.uncompress(<content>, <result size>)");
}

TEST(FileCompress, FailuresArePrintedAndTheBytesReturned) {
    // A failure does not throw: the bytes inflated so far are returned and the reason is printed
    // with the script's name and line. With room for 3 of 8 bytes the result is abc. For the cut
    // stream only a shorter prefix is required, since how much comes out before the cut is not
    // fixed.
    struct Case {
        const char *expression;
        const char *result;
        const char *report;
    } cases[] = {
        {"File.uncompress(File.compress('abcdefgh'), 3)", "abc", "codec.js:1 File.uncompress: Buffer error\n"},
        {"var part = File.uncompress(File.compress('abcdefgh').slice(0, 6), 100); 'abcdefgh'.indexOf(part) === 0 && "
         "part.length < 8", "true", "codec.js:1 File.uncompress: Data error\n"},
        {"File.uncompress('not a zlib stream', 100)", "", "codec.js:1 File.uncompress: Data error\n"},
        {"File.uncompress(File.compress('abcdefgh'), 8)", "abcdefgh", ""},
    };
    for (const Case &c : cases) {
        // Only the script call runs inside the capture. An empty report in the table means that
        // nothing may be printed on success.
        testing::internal::CaptureStdout();
        std::string result = run(c.expression, "codec.js");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report) << c.expression;
        EXPECT_EQ(result, c.result) << c.expression;
    }
}

}  // namespace
