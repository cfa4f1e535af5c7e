// What the error reporter prints, from its format rules and from real
// exceptions that escape an outermost evaluation.
#include <gtest/gtest.h>

#include "host/error_report.h"
#include "script_fixture.h"

using host::ErrorReport;
using host::formatErrorReport;

namespace {

// The defaults left here give neither a ruler nor a warning marker; the tests set what they need.
ErrorReport report(const char *file, int line, const char *message) {
    ErrorReport r;
    r.fileName = file;
    r.line = line;
    r.message = message;
    return r;
}

TEST(ErrorReportFormat, LocationLineNeedsFileAndLine) {
    EXPECT_EQ(formatErrorReport(report("scripts/run.js", 12, "x is not defined")), "scripts/run.js:12 x is not defined\n");
    EXPECT_EQ(formatErrorReport(report("", 12, "x")), "");
    EXPECT_EQ(formatErrorReport(report("a.js", 0, "x")), "");
    ErrorReport none;
    none.hasRecord = false;
    none.message = "plain";
    EXPECT_EQ(formatErrorReport(none), "plain\n");
}

TEST(ErrorReportFormat, RulerCountsTabsToTheNextMultipleOfEight) {
    ErrorReport r = report("scripts/run.js", 12, "x is not defined");
    r.hasSource = true;
    r.sourceLine = "  foo(x)";
    // The offset counts characters, not columns: x is the character at index 6, after two spaces
    // and "foo(".
    r.tokenOffset = 6;
    EXPECT_EQ(formatErrorReport(r), "scripts/run.js:12 x is not defined\n  foo(x)\n------^\n");
    // The second tab fills only 6 columns, from 10 to 16; a fixed width of 8 would draw 18 dashes.
    r.sourceLine = "\tab\tc";
    r.tokenOffset = 4;  // tab (8), a, b (10), tab (16)
    EXPECT_EQ(formatErrorReport(r), "scripts/run.js:12 x is not defined\n\tab\tc\n----------------^\n");
    // A source line that brings its own line feed gets no second one, and offset 0 draws the caret
    // alone.
    r.sourceLine = "x\n";
    r.tokenOffset = 0;
    EXPECT_EQ(formatErrorReport(r), "scripts/run.js:12 x is not defined\nx\n^\n");
}

TEST(ErrorReportFormat, WarningMarkerComesLastWithoutLineFeed) {
    ErrorReport r = report("a.js", 1, "odd");
    r.flags = 1;
    EXPECT_EQ(formatErrorReport(r), "a.js:1 odd\nwarning: ");
    // 5 is 1 + 4: the 4 adds "(strict)" to the warning.
    r.flags = 5;
    EXPECT_EQ(formatErrorReport(r), "a.js:1 odd\nwarning (strict): ");
}

TEST(ErrorReporter, SyntaxErrorOnLineSevenOfAThreadText) {
    const HostApi *api = testing_host::api();
    HostContext *cx = api->createContext();
    ::testing::internal::CaptureStdout();
    api->JS_BeginRequest(cx);
    HostValue result;
    int ok = api->evaluateScript(cx, "runThread", "var a = 1;\n\n\n\n\n\n\tvar b = ;\n", &result);
    api->JS_EndRequest(cx);
    api->destroyContext(cx);
    // Taken before the checks, so a failing ASSERT can't leave stdout captured.
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
    ASSERT_EQ(printed.rfind("runThread:7 ", 0), 0u) << printed;
    // The caret stands under var, not under the stray semicolon: the tab alone makes the 8 dashes.
    EXPECT_NE(printed.find("\n\tvar b = ;\n--------^\n"), std::string::npos) << printed;
}

TEST(ErrorReporter, RuntimeErrorPrintsLocationOnly) {
    const HostApi *api = testing_host::api();
    HostContext *cx = api->createContext();
    ::testing::internal::CaptureStdout();
    api->JS_BeginRequest(cx);
    HostValue result;
    api->evaluateScript(cx, "scripts/run.js", "var ok = 1;\nnotDefinedAnywhere();\n", &result);
    api->evaluateScript(cx, "thrown.js", "throw 5;", &result);
    // A message property doesn't make an Error of the thrown object, so it goes unprinted like the
    // 5 before it.
    api->evaluateScript(cx, "thrown.js", "throw {message: 'plain object'};", &result);
    api->JS_EndRequest(cx);
    api->destroyContext(cx);
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("scripts/run.js:2 ", 0), 0u) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line only, nothing for non-Error values: " << printed;
}

}  // namespace
