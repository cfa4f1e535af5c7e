// Programs from scripts: command-line splitting, exec with and without
// waiting and capture, the environment children see, the reaper and open.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/process/process.h"
#include "script_fixture.h"
#include "temp_folder.h"

using testing_host::run;
using testing_host::ScriptCase;

namespace {

// --- splitting -------------------------------------------------------------

struct SplitCase {
    // Becomes the last part of the generated test's name, so it must be unique in the list and
    // hold nothing but letters, digits and underscores.
    const char *name;
    const char *line;
    std::vector<std::string> expected;
};

class SystemCommandLine : public ::testing::TestWithParam<SplitCase> {};

// The command line is printed on failure because the word lists alone do not show where a blank or
// quote went astray.
TEST_P(SystemCommandLine, SplitsLikeTheProgramsOwnStartup) {
    EXPECT_EQ(process::splitCommandLine(GetParam().line), GetParam().expected) << GetParam().line;
}

// Backslashes count only in front of a quote. In a\\\"b there are three: the first two give one
// backslash and the third makes the quote literal. In a\\"b c" there are two: they give one
// backslash and the quote opens a group, so the blank stays inside the word. The first word
// follows a simpler rule: in "dir\" the backslash is kept and the quote still closes. Blank input
// gives an empty list, while "" as an argument gives an empty word.
INSTANTIATE_TEST_SUITE_P(SystemSplits, SystemCommandLine, ::testing::Values(
    SplitCase{"Empty", "", {}},
    SplitCase{"OnlyBlanks", "  \t ", {}},
    SplitCase{"BlanksAndTabsSeparate", "prog a  b\tc ", {"prog", "a", "b", "c"}},
    SplitCase{"QuotedProgramWithBlanks", R"("/opt/my tools/prog" x)", {"/opt/my tools/prog", "x"}},
    SplitCase{"ProgramNameKnowsNoEscapes", R"("dir\" x)", {"dir\\", "x"}},
    SplitCase{"QuotedArgument", R"(p "a b" c)", {"p", "a b", "c"}},
    SplitCase{"OddBackslashesQuoteIsLiteral", R"(p a\\\"b)", {"p", "a\\\"b"}},
    SplitCase{"EvenBackslashesQuoteGroups", R"(p a\\"b c")", {"p", "a\\b c"}},
    SplitCase{"BackslashesBeforeNoQuoteStay", R"(p a\b\\c)", {"p", "a\\b\\\\c"}},
    SplitCase{"EmptyQuotedArgument", R"(p "" x)", {"p", "", "x"}},
    SplitCase{"DoubledQuoteInsideQuotes", R"(p "say ""hi""")", {"p", "say \"hi\""}},
    SplitCase{"QuotesInsideAWord", R"(p a"b c"d)", {"p", "ab cd"}},
    SplitCase{"UnterminatedQuote", R"(p "open end)", {"p", "open end"}},
    SplitCase{"ShellMetacharactersAreOrdinary", "p $HOME;|&>x `id` 'q r'", {"p", "$HOME;|&>x", "`id`", "'q", "r'"}}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// The first word is an ordinary argument here and not a program, so both words come back, and
// empty text gives an empty list.
TEST(SystemCommandLineArguments, HaveNoProgramName) {
    EXPECT_EQ(process::splitArguments(R"("a b" -open)"), (std::vector<std::string>{"a b", "-open"}));
    EXPECT_EQ(process::splitArguments(""), std::vector<std::string>{});
}

// --- exec ----------------------------------------------------------------

class SystemExec : public ::testing::TestWithParam<ScriptCase> {};

// Script results are compared as text, so booleans and numbers appear in the table as strings.
TEST_P(SystemExec, GivesExpectedResult) { EXPECT_EQ(run(GetParam().source), GetParam().expected) << GetParam().source; }

// The arguments of exec are the command, the folder, wait and silent. With wait set and silent
// left out the result carries both streams; an explicit 0 for silent drops them. A program that
// cannot start gives false even when waited for, whereas one that starts and fails gives an
// object. A child killed by signal 9 reports 128 + 9 = 137. Output bytes become characters one for
// one, so octal 351 shows as %E9. An undefined folder is left out, but null turns into the folder
// name "null", which does not exist.
const ScriptCase kExecCases[] = {
    {"CapturedExitCodeAndEmptyStreams",
     R"(var r = System.exec('sh -c "exit 3"', undefined, 1);
        r.returnValue + '|' + r.stdout + '|' + r.stderr + '|' + Object.keys(r).join())",
     "3|||returnValue,stdout,stderr"},
    {"WaitWithoutSilentKeepsOnlyTheExitCode",
     R"(var r = System.exec('sh -c "exit 3"', undefined, 1, 0); Object.keys(r).join() + ' ' + r.returnValue)",
     "returnValue 3"},
    {"ResultIsReadOnly",
     R"(var r = System.exec('sh -c "exit 3"', undefined, 1); r.returnValue = 0; r.returnValue)", "3"},
    {"WithoutWaitIsTrue", R"(System.exec('sh -c "exit 3"') + ' ' + System.exec('true', undefined, 0, 1))",
     "true true"},
    {"MissingProgramIsFalse",
     "[System.exec('no-such-program-here'), System.exec('no-such-program-here', undefined, 1),"
     " System.exec('/no/such/folder/prog', undefined, 1), System.exec('')].join()",
     "false,false,false,false"},
    {"SignalDeathIs128PlusSignal", R"(System.exec('sh -c "kill -9 $$"', undefined, 1).returnValue)", "137"},
    {"QuotedArgumentWithBlanksIsOne", R"(System.exec('printf [%s] "a b" c', undefined, 1).stdout)", "[a b][c]"},
    {"ShellMetacharactersStayLiteral",
     R"(System.exec('printf %s "$HOME;|&>x `id` *"', undefined, 1).stdout)", "$HOME;|&>x `id` *"},
    {"StreamsStayApart", R"(var r = System.exec('sh -c "printf out; printf err 1>&2"', undefined, 1);
        r.stdout + '|' + r.stderr)",
     "out|err"},
    {"OutputIsBytes", R"(escape(System.exec('printf \\351\\377\\001', undefined, 1).stdout))", "%E9%FF%01"},
    {"OutputEndsAtTheFirstNul", R"(System.exec('printf ab\\000cd', undefined, 1).stdout)", "ab"},
    {"ChildInputIsAtItsEndAtOnce", "System.exec('cat', undefined, 1).stdout.length", "0"},
    {"WorkingFolder", "System.exec('pwd', '/tmp', 1).stdout", "/tmp\n"},
    {"MissingWorkingFolderIsFalse", "System.exec('pwd', '/no/such/folder', 1)", "false"},
    {"NullFolderIsTheTextNull", "System.exec('pwd', null, 1)", "false"},
};

INSTANTIATE_TEST_SUITE_P(SystemScripts, SystemExec, ::testing::ValuesIn(kExecCases),
                         testing_host::caseName);

// Five megabytes are far more than a pipe holds, so the child finishes only if exec drains its
// output while it runs. Waiting for the exit first would block both sides for good. The pattern
// checks the content as well as the length, so a lost or repeated block cannot pass.
TEST(SystemExecCapture, MegabytesOfOutputBesideALittleErrorArriveWhole) {
    EXPECT_EQ(run(R"((function () {
        var r = System.exec('sh -c "head -c 5242880 /dev/zero | tr \'\\000\' x; echo little 1>&2"', undefined, 1);
        return r.returnValue + ' ' + r.stdout.length + ' ' + /^x*$/.test(r.stdout) + ' ' + JSON.stringify(r.stderr);
    })())"),
              "0 5242880 true \"little\\n\"");
    // A child that fills its error pipe before writing any output must not
    // wait for a reader that only reads the output.
    EXPECT_EQ(run(R"((function () {
        var r = System.exec('sh -c "yes | head -c 1048576 1>&2; echo done"', undefined, 1);
        return r.stderr.length + ' ' + r.stdout;
    })())"),
              "1048576 done\n");
}

// The shell form ${NAME-unset} without a colon replaces a missing variable but not an empty one.
// The second line therefore reads "unset" only if setting the empty text removes the variable; an
// empty value would print a blank line.
TEST(SystemExecEnvironment, SetEnvReachesChildrenButNotEnvp) {
    EXPECT_EQ(run(R"(var probe = 'sh -c "echo ${TARVO_SETENV_PROBE-unset}"';
        System.setEnv('TARVO_SETENV_PROBE', '1');
        var seen = System.exec(probe, undefined, 1).stdout;
        System.setEnv('TARVO_SETENV_PROBE', '');
        seen + System.exec(probe, undefined, 1).stdout + ('TARVO_SETENV_PROBE' in envp))"),
              "1\nunset\nfalse");
}

// Reads one mask from the text of /proc/self/status, where signal n is bit n - 1 of 16 hex digits.
// The 2 skips the colon and the tab. A missing field gives all ones, so a failed exec cannot pass
// for an empty mask.
unsigned long long signalMask(const std::string &status, const std::string &field) {
    size_t at = status.find(field + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}

// Puts three things in place that a child would normally inherit: a blocked signal, an ignored
// signal and an open descriptor. The child then reports what it really got.
TEST(SystemExecEnvironment, ChildGetsNoSignalSettingAndNoDescriptorOfTheAgent) {
    sigset_t usr1, saved;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // A new process takes over the mask of the thread that starts it, and exec does not reset it.
    pthread_sigmask(SIG_BLOCK, &usr1, &saved);
    // Handlers fall back to the default on exec, but an ignored signal stays ignored, so this is
    // the setting that could leak.
    void (*savedUsr2)(int) = std::signal(SIGUSR2, SIG_IGN);
    int leaked = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    // The copy made by dup2 has no close-on-exec flag either, and the fixed number 100 lets the
    // script name it.
    ASSERT_GE(dup2(leaked, 100), 0);

    // The program run by exec is cat itself, so "self" is the child and not the test.
    std::string status = run("System.exec('cat /proc/self/status', undefined, 1).stdout");
    std::string fd = run(R"(System.exec('sh -c "test -e /proc/self/fd/100 && echo open || echo closed"',
                            undefined, 1).stdout)");

    // Everything is put back before the expectations, so that a failing one does not leave changed
    // signals or descriptors to later tests.
    close(100);
    close(leaked);
    std::signal(SIGUSR2, savedUsr2);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_EQ(signalMask(status, "SigBlk"), 0u) << status;
    // glibc's spawn leaves its two internal signals (32, 33) ignored; no
    // program sees them as signals of its own.
    EXPECT_EQ(signalMask(status, "SigIgn") & ~0x180000000ull, 0u) << status;
    EXPECT_EQ(fd, "closed\n");
}

// Runs the same tool name first with one copy on PATH and then with a second copy beside the
// test's executable. The different words they print show which was chosen.
TEST(SystemExecPrograms, ExecutableFolderComesBeforePathAndPlainScriptsRunThroughSh) {
    TempFolder folder;
    folder.write("tarvo_probe_tool", "#!/bin/sh\necho path:$1\n", 0755);
    std::string plain = folder.write("plain.sh", "echo plain:$1\n", 0644);
    // readlink does not end the text with a zero, so the string is built from the returned length.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string exeFolder = std::string(self, n).substr(0, std::string(self, n).rfind('/'));
    std::string shadow = exeFolder + "/tarvo_probe_tool";

    // PATH belongs to the whole test process and is restored at the end.
    std::string oldPath = std::getenv("PATH");
    setenv("PATH", (folder.path() + ":/usr/bin:/bin").c_str(), 1);
    // Nothing of this name lies beside the executable yet, so the search goes on to PATH.
    EXPECT_EQ(run("System.exec('tarvo_probe_tool a', undefined, 1).stdout"), "path:a\n");
    { std::ofstream(shadow) << "#!/bin/sh\necho exe:$1\n"; }
    // The stream has already closed the file, which matters because a file open for writing cannot
    // be executed. The stream also gave it no execute permission.
    chmod(shadow.c_str(), 0755);
    EXPECT_EQ(run("System.exec('tarvo_probe_tool b', undefined, 1).stdout"), "exe:b\n");
    // This copy lies outside the temporary folder and would otherwise stay beside the test
    // executable.
    unlink(shadow.c_str());
    // The script has neither a #! line nor execute permission, so the system could not start it
    // directly. It is tried by full path and by a search of PATH.
    EXPECT_EQ(run("System.exec('" + plain + " c', undefined, 1).stdout + System.exec('plain.sh d', undefined, 1).stdout"),
              "plain:c\nplain:d\n");
    setenv("PATH", oldPath.c_str(), 1);
}

// --- reaping -------------------------------------------------------------

int zombieChildren() {
    // Counts children of this process that have ended but have not been waited for, by reading the
    // state and parent of each process in /proc.
    int zombies = 0;
    DIR *proc = opendir("/proc");
    while (dirent *entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // Entries that are not processes drop out here: they have no stat file, or, like ".", lead
        // to the system-wide one, whose first line has no parenthesis. A process may end between
        // readdir and this read, which is also skipped.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        // The program name stands in parentheses and may itself hold blanks or parentheses, so the
        // fields are counted from the last one. From "812 (a b) Z 700" this leaves "Z 700".
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state;
        int parent;
        fields >> state >> parent;
        if (parent == getpid() && state == 'Z') ++zombies;
    }
    closedir(proc);
    return zombies;
}

// Mixes children left alone with waited ones. If the reaper collected any child that ended, it
// would sometimes take a waited one's status and a code other than 3 would appear.
TEST(SystemExecReaper, ChildrenNotWaitedForGoWithoutTakingTheStatusOfWaitedOnes) {
    EXPECT_EQ(run(R"((function () {
        var codes = [];
        for (var i = 0; i < 20; i++) {
            System.exec('true');
            codes.push(System.exec('sh -c "exit 3"', undefined, 1).returnValue);
        }
        return codes.join('');
    })())"),
              std::string(20, '3'));
    // Reaping may lag behind the script, so up to 200 rounds of 25 ms, about five seconds, are
    // allowed.
    for (int i = 0; i < 200 && zombieChildren() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(zombieChildren(), 0);
}

// --- open ----------------------------------------------------------------

class SystemOpen : public ::testing::Test {
protected:
    // The same recorder script serves as opener, elevator and program. It writes each argument in
    // brackets to its own path plus ".args", so the file shows who was started and how the
    // arguments were divided.
    void SetUp() override {
        const char *recorder = "#!/bin/sh\nprintf '[%s]' \"$@\" > \"$0.args\"\n";
        opener_ = folder_.write("opener", recorder, 0755);
        elevator_ = folder_.write("elevator", recorder, 0755);
        program_ = folder_.write("program", recorder, 0755);
        document_ = folder_.write("document.txt", "text", 0644);
        setenv("TARVO_OPEN_COMMAND", opener_.c_str(), 1);
        setenv("TARVO_ELEVATE_COMMAND", elevator_.c_str(), 1);
    }
    // Children inherit these variables and later tests share the process, so they must not outlast
    // the folder they point into.
    void TearDown() override {
        unsetenv("TARVO_OPEN_COMMAND");
        unsetenv("TARVO_ELEVATE_COMMAND");
    }

    // What the recorder named got, once it has run; open does not wait for it.
    std::string argsOf(const std::string &recorder) {
        // The file is removed once read, so a second call for the same recorder waits for a new
        // run and cannot see the old arguments.
        std::string file = recorder + ".args", text;
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(file);
            // The shell creates the file before printf fills it. Reading a line from an empty file
            // fails, so that moment counts as not yet run.
            if (in && std::getline(in, text)) {
                unlink(file.c_str());
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return "(never ran)";
    }

    TempFolder folder_;
    std::string opener_, elevator_, program_, document_;
};

TEST_F(SystemOpen, ProgramsRunWithTheirParametersAndOtherFilesGoToTheOpener) {
    EXPECT_EQ(run("System.open('" + program_ + "', '-open \"a b\"')"), "true");
    EXPECT_EQ(argsOf(program_), "[-open][a b]");
    // An explicit undefined in third place counts as absent: the opener is started directly and
    // not through the elevator.
    EXPECT_EQ(run("System.open('" + document_ + "', undefined, undefined)"), "true");
    EXPECT_EQ(argsOf(opener_), "[" + document_ + "]");
    EXPECT_EQ(run("System.open('https://127.0.0.1:4679/')"), "true");
    EXPECT_EQ(argsOf(opener_), "[https://127.0.0.1:4679/]");
}

// It is the presence of the argument that counts, so even false elevates. A document cannot be run
// itself, so the elevator gets the opener followed by the document.
TEST_F(SystemOpen, AnyThirdArgumentElevates) {
    EXPECT_EQ(run("System.open('" + program_ + "', '-service start', false)"), "true");
    EXPECT_EQ(argsOf(elevator_), "[" + program_ + "][-service][start]");
    EXPECT_EQ(run("System.open('" + document_ + "', undefined, 'runas')"), "true");
    EXPECT_EQ(argsOf(elevator_), "[" + opener_ + "][" + document_ + "]");
}

// The elevation helper clears the environment; the display goes through env.
TEST_F(SystemOpen, ElevationKeepsTheDisplay) {
    // The blank in the second value shows that each assignment reaches the elevator as one
    // argument.
    setenv("DISPLAY", ":7", 1);
    setenv("XAUTHORITY", "/run/x auth", 1);
    EXPECT_EQ(run("System.open('" + program_ + "', '-install', 'runas')"), "true");
    EXPECT_EQ(argsOf(elevator_), "[/usr/bin/env][DISPLAY=:7][XAUTHORITY=/run/x auth][" + program_ + "][-install]");
    // AnyThirdArgumentElevates expects an argument list without display entries, so these must not
    // remain in the environment.
    unsetenv("DISPLAY");
    unsetenv("XAUTHORITY");
}

// Although open does not wait for the opener, a failure to start it is still known in time for the
// result.
TEST_F(SystemOpen, AnOpenerThatCannotStartIsFalse) {
    setenv("TARVO_OPEN_COMMAND", "/no/such/opener", 1);
    EXPECT_EQ(run("System.open('" + document_ + "')"), "false");
}

}  // namespace
