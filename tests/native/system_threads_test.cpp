// Script threads, sleeping with the engine left to others, and exit of the
// real executable while other script threads are blocked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "script_fixture.h"
#include "temp_folder.h"

using testing_host::run;

namespace {

// Polls a script condition while the engine is free for the script threads,
// for up to a minute: only a failing test waits that long.
bool eventually(const std::string &condition) {
    // 6000 rounds of 10 ms make the minute, not counting the time the scripts take.
    for (int i = 0; i < 6000; ++i) {
        // An error in the condition comes back as other text and counts as not yet true, so
        // polling goes on.
        if (run(condition) == "true") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Both scripts share global counters with the test, which reads them through later runs.
TEST(SystemThreads, TwoThreadsSleepingOneSecondEndTogether) {
    // Taken before the threads exist, so the measured time includes the full second that each
    // sleeps.
    auto begin = std::chrono::steady_clock::now();
    // Each waits, sleeping, until both are in before its second: a sleep
    // that held the engine would keep the other out until its 20 s ceiling.
    std::string ids = run("var sleepersDone = 0, sleepersIn = 0, together = 0;"
                          "var sleeper = '(function () { sleepersIn++; var end = Date.now() + 20000;"
                          " while (sleepersIn < 2 && Date.now() < end) System.sleep(10);"
                          " if (sleepersIn == 2) together++; System.sleep(1000); sleepersDone++; })()';"
                          "var ids = [System.createThread(sleeper), System.createThread(sleeper)];"
                          "(ids[0] > 0) + ' ' + (ids[1] > 0) + ' ' + (ids[0] != ids[1])");
    ASSERT_TRUE(eventually("sleepersDone == 2"));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(ids, "true true true");
    EXPECT_GE(seconds, 1.0);
    // If the first sleep held the engine, the first thread would give up alone and not count. The
    // second would then find two and count once, giving 1. This needs no upper limit on the time,
    // which a slow machine could exceed.
    EXPECT_EQ(run("together"), "2") << "the sleeps ran one after the other";
}

// The variable secret can be reached only through the closure, so passing the function on as text
// would fail. A wrong this would turn the result into "42 wrong this".
TEST(SystemThreads, AFunctionRunsAsItselfWithItsClosure) {
    run("var global = this; (function () { var secret = 41;"
        "  System.createThread(function () { fromThread = secret + 1 + (this === global ? '' : ' wrong this'); });"
        "})();");
    // typeof gives "undefined" for a name not yet declared, where a plain read would throw.
    ASSERT_TRUE(eventually("typeof fromThread != 'undefined'"));
    EXPECT_EQ(run("fromThread"), "42");
}

// Standard output sent to a file that the test can read while threads run.
class StdoutToFile {
public:
    // The original output is duplicated first so that it can be restored. Flushing before the
    // switch sends text already buffered to the old target and not into the file.
    explicit StdoutToFile(const std::string &file) : file_(file), saved_(dup(1)) {
        std::fflush(stdout);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, 1);
        // Descriptor 1 now refers to the file by itself, so this one is no longer needed.
        close(fd);
    }
    // The flush must come before dup2, or text still buffered would go to the restored output and
    // be missing from the file.
    ~StdoutToFile() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    // Opens the file anew for each call, so it gives what has been written up to now, without text
    // still held in a buffer.
    std::string text() const {
        std::ifstream in(file_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string file_;
    int saved_;
};

// The failing text throws on its second line, which the report must name as runThread:2. The other
// thread sleeps first, so it is likely to finish after the error.
TEST(SystemThreads, AThreadWhoseTextThrowsIsReportedAndOthersGoOn) {
    TempFolder folder;
    std::string printed;
    {
        // Lives in its own block so that standard output is back before the expectations below
        // print their messages.
        StdoutToFile out(folder.path() + "/stdout");
        EXPECT_EQ(run("var survivors = 0;"
                      "var id = System.createThread('var x = 1;\\nthrow new Error(\"thread broke\");');"
                      "System.createThread('System.sleep(50); survivors++;');"
                      "id > 0"),
                  "true");
        ASSERT_TRUE(eventually("survivors == 1"));
        // The counter says nothing about the order of the report, so the text is awaited
        // separately.
        for (int i = 0; i < 6000 && out.text().find("thread broke") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        printed = out.text();
    }
    EXPECT_EQ(printed.rfind("runThread:2 ", 0), 0u) << printed;
    EXPECT_NE(printed.find("thread broke"), std::string::npos) << printed;
    // A thread created after the error must run too, which shows that the failure did not stop
    // later ones.
    EXPECT_EQ(run("System.createThread('survivors++'); 1"), "1");
    EXPECT_TRUE(eventually("survivors == 2"));
}

// --- exit, on the real executable -----------------------------------------

struct ExitCase {
    const char *name;
    // Placed unquoted in a shell command, so the empty text gives no argument at all and the
    // script calls exit without a value.
    const char *argument;
    int status;
};

class SystemExit : public ::testing::TestWithParam<ExitCase> {};

// Runs a copy of the executable whose start-up script leaves two threads asleep and then exits.
// The print after exit must not appear in the output.
TEST_P(SystemExit, EndsTheProcessAtOnceWhileOtherThreadsAreBlocked) {
    if (run("typeof File") != "function") GTEST_SKIP() << "the start-up script needs the File class";
    TempFolder folder;
    ASSERT_EQ(mkdir((folder.path() + "/scripts").c_str(), 0755), 0);
    folder.write("scripts/startup.js",
                 "System.createThread('System.sleep(20000)');\n"
                 "System.createThread(function () { System.sleep(20000); });\n"
                 "System.sleep(100);\n"
                 "System.print('exiting');\n"
                 "if (argv.length > 1) System.exit(Number(argv[1])); else System.exit();\n"
                 "System.print('still running');\n");
    // The command names no script and does not change folder, so the copy is placed beside the
    // scripts folder where it finds its start-up script.
    std::string exe = folder.path() + "/tarvo";
    ASSERT_EQ(std::system(("cp '" TARVO_BARE_EXE "' '" + exe + "'").c_str()), 0);

    auto begin = std::chrono::steady_clock::now();
    // Error output joins the same file, so an unexpected message also breaks the comparison with
    // "exiting".
    std::string command = "'" + exe + "' " + GetParam().argument + " > '" + folder.path() + "/out' 2>&1";
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::ifstream out(folder.path() + "/out");
    std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), GetParam().status) << printed;
    EXPECT_EQ(printed, "exiting\n");
    // The threads sleep for 20 seconds, so waiting for them could not stay under this limit.
    EXPECT_LT(seconds, 10.0) << "exit waited for the sleeping threads";
}

// The value is cut to a whole number and the system keeps its low eight bits: 3.9 becomes 3, and
// 259 - 256 leaves 3.
INSTANTIATE_TEST_SUITE_P(SystemCodes, SystemExit,
                         ::testing::Values(ExitCase{"Absent", "", 0}, ExitCase{"Three", "3", 3},
                                           ExitCase{"Truncated", "3.9", 3}, ExitCase{"LowByteOnly", "259", 3}),
                         [](const ::testing::TestParamInfo<ExitCase> &info) { return std::string(info.param.name); });

}  // namespace
