// The host API table seen from scripts: conversions, defaults, usage errors.
#include <gtest/gtest.h>

#include "script_fixture.h"

using testing_host::run;
using testing_host::ScriptCase;

namespace {

class HostApiTest : public ::testing::TestWithParam<ScriptCase> {};

// A script that throws comes back as the text "throws Name: message", so failing and succeeding
// cases go through the same comparison. The source is added to the failure message.
TEST_P(HostApiTest, GivesExpectedResult) {
    EXPECT_EQ(run(GetParam().source), GetParam().expected) << GetParam().source;
}

// Most sources use a doubled backslash, so the script engine resolves the escape.
// SourceIsReadAsBytes has single ones: the two raw bytes C3 A9 are in the source itself and become
// two characters, 195 and 169. escape() makes the bytes of a result visible; the pair D83D DE00,
// for example, is U+1F600 and leaves as F0 9F 98 80. A pointer text has eight bytes here, and a
// shorter one such as 'abc' gives eight zero bytes.
const ScriptCase kHostApiCases[] = {
    {"PointerRoundTripKeepsEveryByte",
     "var p = '\\x00\\x80\\xff\\x01\\x00\\xfe\\x7f\\x80'; var q = Probe.pointerRoundTrip(p);"
     "q === p ? 'same' : escape(q)",
     "same"},
    {"ShortPointerTextIsNull", "escape(Probe.pointerRoundTrip('abc'))", "%00%00%00%00%00%00%00%00"},
    {"NumberPropertyNullIsZero", "Probe.readNumber({v: null}, 'v', 42)", "0"},
    {"NumberPropertyUndefinedIsDefault", "Probe.readNumber({v: undefined}, 'v', 42)", "42"},
    {"NumberPropertyAbsentIsDefault", "Probe.readNumber({}, 'v', 42)", "42"},
    {"NumberPropertyText", "Probe.readNumber({v: '12.5'}, 'v', 42)", "12.5"},
    {"StringPropertyOfNumber", "Probe.readString({v: 5}, 'v')", "5"},
    {"StringPropertyUndefinedIsDefault", "Probe.readString({}, 'v')", "(default)"},
    {"StringPropertyKeepsBytes", "escape(Probe.readString({v: '\\xff\\x80\\x01'}, 'v'))", "%FF%80%01"},
    // ASCII runs are copied whole between the high bytes.
    {"StringPropertyKeepsAsciiRunsAroundHighBytes",
     "escape(Probe.readString({v: 'ab\\x80cd\\xff\\x7fe\\xc3\\xa9'}, 'v'))", "ab%80cd%FF%7Fe%C3%A9"},
    {"PropertyValuesOfEmptyObject", "Probe.valueCount({})", "0"},
    {"PropertyValuesOwnEnumerableOnly",
     "var o = Object.create({inherited: 1}); o.a = 1; o.b = 2;"
     "Object.defineProperty(o, 'hidden', {value: 3, enumerable: false}); Probe.valueCount(o)",
     "2"},
    {"UsageErrorNamesTheUsage", "Probe.needsTwo(1)", "throws Error: Native function format error: Probe.needsTwo(<a>, <b>)"},
    {"EnoughArgumentsPass", "Probe.needsTwo(1, 2, 3)", "3"},
    {"DeclaredArityIsLength", "Probe.readNumber.length + ',' + Probe.yield.length", "3,0"},
    {"ReportedErrorIsThrown", "Probe.fail()", "throws Error: Probe.fail: broken on purpose"},
    {"ReportedErrorIsCatchable", "try { Probe.fail(); 'no' } catch (e) { e instanceof Error }", "true"},
    {"ToStringThatThrowsFailsTheNative",
     "Probe.readString({v: {toString: function () { throw new TypeError('nope'); }}}, 'v')",
     "throws TypeError: nope"},
    {"NestedEvaluationCompletionValue", "Probe.evaluate('inner.js', '1 + 1')", "2"},
    {"NestedEvaluationThrowsToCaller", "try { Probe.evaluate('inner.js', 'throw 5'); } catch (e) { 'caught ' + e }",
     "caught 5"},
    {"NestedSyntaxErrorIsSyntaxError", "try { Probe.evaluate('inner.js', 'var = ;'); } catch (e) { e.name }",
     "SyntaxError"},
    {"RequestDepthIsOne", "Probe.depth()", "1"},
    {"SourceIsReadAsBytes", "var s = '\xc3\xa9'; s.length + ':' + s.charCodeAt(0) + ',' + s.charCodeAt(1)",
     "2:195,169"},
    // A character above U+00FF leaves as its UTF-8 bytes, never as a byte
    // of its own (U+0122 cut to 0x22 would be a quote); a surrogate pair is
    // one character, a lone surrogate U+FFFD.
    {"CharactersAboveAByteLeaveAsUtf8",
     "escape(Probe.readString({v: 'a\\u0122\\u20ac\\u4e2d\\ud83d\\ude00\\ud83d.\\ude00b'}, 'v'))",
     "a%C4%A2%E2%82%AC%E4%B8%AD%F0%9F%98%80%EF%BF%BD.%EF%BF%BDb"},
    // One engine character above U+FFFF: two UTF-16 units, four bytes.
    {"BytesOfACharacterAboveTheBmp", "escape(Probe.readString({v: Duktape.dec('jx', '\"a\\\\U0001f641b\"')}, 'v'))",
     "a%F0%9F%99%81b"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, HostApiTest, ::testing::ValuesIn(kHostApiCases),
                         testing_host::caseName);

TEST(HostApi, UsageErrorIsBlamedOnTheCallingLine) {
    // The call is in the third line of the source, after "var line;" and "try {". The error has to
    // carry that position and the script's file name, not a place inside the native function.
    EXPECT_EQ(run("var line;\ntry {\n  Probe.needsTwo();\n} catch (e) { line = e.fileName + ':' + e.lineNumber; }\nline",
                  "caller.js"),
              "caller.js:3");
}

TEST(HostApi, ArgvAndEnvpFollowTheirRules) {
    // The fixture provides these two arguments and the environment read below.
    EXPECT_EQ(run("argv.length + ' ' + argv[0] + ' ' + argv[1]"), "2 /opt/tarvo/tarvo -start");
    // OPTIONS shows that an entry is split at its first equals sign only, so the value keeps the
    // others. Names are case-sensitive: Path is not PATH.
    EXPECT_EQ(run("envp.PATH + ' ' + envp.OPTIONS + ' ' + ('Path' in envp)"), "/usr/bin:/bin a=b=c false");
    // Assigning to an element of either object is ignored without an exception, and the old values
    // are read back.
    EXPECT_EQ(run("argv[0] = 'x'; envp.PATH = 'y'; argv[0] + ' ' + envp.PATH"), "/opt/tarvo/tarvo /usr/bin:/bin");
    // The variable argv itself can be replaced, unlike its elements. The script puts the saved
    // object back because globals outlive a run and other tests read argv.
    EXPECT_EQ(run("var saved = argv; argv = ['other']; var r = argv[0]; argv = saved; r"), "other");
}

}  // namespace
