// The console: output as bytes, input by character and by bounded line,
// and control signals turned into calls of System.control.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "script_fixture.h"
#include "temp_folder.h"

using testing_host::run;

namespace {

// Standard input read from a file for the test's duration.
class StdinFrom {
public:
    explicit StdinFrom(const std::string &file) : saved_(dup(0)) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        dup2(fd, 0);
        close(fd);
        clearerr(stdin);
    }
    ~StdinFrom() {
        dup2(saved_, 0);
        close(saved_);
        clearerr(stdin);
    }

private:
    int saved_;
};

TEST(SystemConsole, PrintWritesBytesAndALineFeed) {
    ::testing::internal::CaptureStdout();
    run("System.print('a\\u0000b\\u00ff'); System.print(12)");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("a\0b\xff\n12\n", 8));
}

TEST(SystemConsole, InputLinesAreCutAt255AndTheRestOfALongLineIsDropped) {
    TempFolder folder;
    std::string input = std::string(300, 'a') + "\n" +  // too long: cut, rest dropped
                        std::string(254, 'b') + "\n" +  // fits with its line feed
                        std::string(255, 'c') + "\n" +  // the line feed no longer fits
                        "l\xe9st";                      // no line feed before the end
    StdinFrom in(folder.write("input", input));
    EXPECT_EQ(run(R"(var a = System.getInput(), b = System.getInput(), c = System.getInput(),
                         d = System.getchar(), e = System.getInput(), f = System.getchar(), g = System.getInput();
                     [a.length, /^a+$/.test(a), b.length, b.charAt(254) == '\n', c.length, /^c+$/.test(c),
                      d, escape(e), f.length + ':' + f.charCodeAt(0), g.length].join())"),
              "255,true,255,true,255,true,l,%E9st,1:255,0");
}

TEST(SystemConsole, ControlSignalsCallSystemControlWithStop) {
    run("var controlSeen = []; System.control = function (m) { controlSeen.push(m); };"
        "System.openConsole(); System.openConsole();");
    const int signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
    for (size_t i = 0; i < 4; ++i) {
        kill(getpid(), signals[i]);
        // The watcher thread makes the call once the engine is free.
        for (int wait = 0; wait < 200 && run("controlSeen.length") != std::to_string(i + 1); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(run("controlSeen.join()"), "CONTROL_STOP,CONTROL_STOP,CONTROL_STOP,CONTROL_STOP");
    run("delete System.control");
    for (int signal : signals) std::signal(signal, SIG_DFL);
}

}  // namespace
