// The System object's conventions: usage errors, evaluation of script text,
// and the small functions with fixed results.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "script_fixture.h"

using testing_host::run;
using testing_host::ScriptCase;

namespace {

// Runs one-line scripts against the System object and compares each result, as text, with the
// expected one. Most checks are rows of a table fed to a single parameterized test, so a new case
// needs just a new row. Uptime and process id have no fixed value and get tests of their own,
// which compare the script's answer with what the operating system reports.
class SystemObject : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SystemObject, GivesExpectedResult) { EXPECT_EQ(run(GetParam().source), GetParam().expected) << GetParam().source; }

const ScriptCase kSystemCases[] = {
    // misuse raises the usage text
    {"EvaluateWantsBoth", "System.evaluate('only a name')",
     "throws Error: Native function format error: System.evaluate(<script file name>, <script source>)"},
    {"PrintWantsAMessage", "System.print()", "throws Error: Native function format error: System.print(<msg>)"},
    {"SetEnvWantsBoth", "System.setEnv('NAME')", "throws Error: Native function format error: System.setEnv(<name>, <value>)"},
    {"ExecWantsACommand", "System.exec()",
     "throws Error: Native function format error: System.exec(<command>, [directory], [wait], [silent], [useExecV])"},
    {"OpenWantsAFile", "System.open()", "throws Error: Native function format error: System.open(<file>, [params], ['runas'])"},
    {"CreateThreadWantsASource", "System.createThread()",
     "throws Error: Native function format error: System.createThread(<function>)"},
    {"SleepWantsADelay", "System.sleep()", "throws Error: Native function format error: System.sleep(<msDelay>)"},
    {"LoadModuleWantsAPath", "System.loadModule()", "throws Error: Native function format error: System.loadModule(<path>)"},
    {"UsageErrorIsCatchable", "try { System.sleep(); 'no' } catch (e) { e instanceof Error }", "true"},
    // evaluate
    {"EvaluateGivesTheCompletionValue", "System.evaluate('a.js', 'var x = 1;\\n1 + 1')", "2"},
    {"EvaluateThrowsWhatTheTextThrows", "try { System.evaluate('a.js', 'throw 5') } catch (e) { 'caught ' + e }", "caught 5"},
    {"EvaluateSyntaxErrorIsCatchable", "try { System.evaluate('a.js', 'var = ;') } catch (e) { e.name }", "SyntaxError"},
    {"EvaluateNamesFileAndLine",
     "try { System.evaluate('named.js', '\\n\\nnoSuchFunction()') } catch (e) { e.fileName + ':' + e.lineNumber }",
     "named.js:3"},
    {"EvaluateRunsInTheGlobalObject",
     "(function () { System.evaluate('g.js', 'var madeByEvaluate = 7'); })(); typeof madeByEvaluate", "number"},
    {"EvaluateStopsAtTheFirstNul", "System.evaluate('n.js', '40 + 2\\u0000 broken(')", "42"},
    // fixed results
    {"GcIsUndefined", "System.gc()", "undefined"},
    {"CyclesAreUndefined", "System.getProcessCycles() + ',' + System.getThreadCycles()", "undefined,undefined"},
    {"SleepGivesTheRequestDepth", "System.sleep(0) + ',' + System.sleep(1) + ',' + System.sleep(-5)", "1,1,1"},
};

INSTANTIATE_TEST_SUITE_P(SystemScripts, SystemObject, ::testing::ValuesIn(kSystemCases),
                         testing_host::caseName);

// The machine's uptime in ms: the kernel's own count, and it moves on with
// a sleep (whatever the wall clock does meanwhile).
TEST(SystemUptime, FollowsTheKernelsUptime) {
    // The kernel's count is read before and after the script's, so the script's value must fall
    // between the two.
    double before = 0;
    std::ifstream("/proc/uptime") >> before;
    double uptime = std::stod(run("System.getUptime()"));
    double after = 0;
    std::ifstream("/proc/uptime") >> after;
    // /proc/uptime gives seconds with two decimals, steps of 10 ms, hence the factor 1000 and the
    // slack of 10: a reading of 12.34 allows anything from 12330 up.
    EXPECT_GE(uptime, before * 1000 - 10);
    EXPECT_LE(uptime, after * 1000 + 10);
    // The lower bound is the sleep itself; the wide upper bound leaves room for a busy machine.
    EXPECT_EQ(run("var a = System.getUptime(); System.sleep(30); var d = System.getUptime() - a; d >= 30 && d < 5000"), "true");
}

// Scripts given to run execute inside the test process, so both sides name the same process.
TEST(SystemProcessId, IsThisProcess) { EXPECT_EQ(run("System.getPID()"), std::to_string(getpid())); }

}  // namespace
