// The executable as a process: where it runs, what it prints when its
// start-up goes wrong, and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the real executable as a child process and checks its output and exit status. Each test
// gets a temporary folder with a copy of the executable and a scripts folder; writeStartup fills
// in the start-up script, and run launches the copy through the shell and keeps its wait status.
// exitStatus decodes that status, so it has a meaning only after run. TearDown removes the folder.
class StartupProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvo-startup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_EQ(std::system(("cp " TARVO_BARE_EXE " " + folder_ + "/tarvo").c_str()), 0);
        mkdir((folder_ + "/scripts").c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void writeStartup(const std::string &text) { std::ofstream(folder_ + "/scripts/startup.js") << text; }

    // Runs the executable from another working directory; returns stdout.
    std::string run(const std::string &args = "", const std::string &env = "") {
        // Starting from / means that scripts/startup.js is found only if the executable looks
        // beside itself. The env text stands before the path as shell assignments, and stderr is
        // merged into the returned text.
        std::string command = "cd / && " + env + " " + folder_ + "/tarvo " + args + " 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        // The pipe is read to its end first; closing it earlier could cut off a child that is
        // still writing.
        status_ = pclose(pipe);
        return out;
    }
    // A child ended by a signal gives -1, which cannot pass for an expected 0 or 1.
    int exitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

    std::string folder_;
    int status_ = 0;
};

TEST_F(StartupProcess, RunsNextToTheExecutableFromAnyFolder) {
    writeStartup("var f = new File('scripts/startup.js', 'rb');"
                 "System.print(argv[0] + '|' + (f.read().length > 0) + '|' + argv.slice(1).join(','));");
    EXPECT_EQ(run("-start x"), folder_ + "/tarvo|true|-start,x\n");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(StartupProcess, EnvironmentNamesAreUpperCasedForScriptsOnly) {
    writeStartup("System.print(envp.MIXEDCASE + '|' + ('MixedCase' in envp) + '|' + envp.EQUALS);");
    // The value is split off at the first equals sign, so EQUALS keeps a=b.
    EXPECT_EQ(run("", "MixedCase=yes EQUALS=a=b"), "yes|false|a=b\n");
}

TEST_F(StartupProcess, MissingStartupScriptIsNamed) {
    EXPECT_EQ(run(), "Cannot read scripts/startup.js\n");
    EXPECT_EQ(exitStatus(), 1);
}

TEST_F(StartupProcess, ExceptionEscapingStartupIsPrintedAsSource) {
    writeStartup("var a = 1;\nthrow new TypeError('bad start');\n");
    // The 2 is the line of the throw statement in the script.
    EXPECT_EQ(run(), "(new TypeError(\"bad start\", \"scripts/startup.js\", 2))\n");
    EXPECT_EQ(exitStatus(), 1);
}

TEST_F(StartupProcess, SyntaxErrorInStartupNamesFileAndLine) {
    writeStartup("var a = 1;\nvar b = 2;\nvar = ;\n");
    std::string out = run();
    EXPECT_EQ(out.rfind("(new SyntaxError(", 0), 0u) << out;
    EXPECT_NE(out.find("\"scripts/startup.js\", 3))"), std::string::npos) << out;
}

TEST_F(StartupProcess, EngineThatCannotBeCreatedFailsClearly) {
    writeStartup("System.print('ran');");
    // The comparison is exact, so it also shows that the script never printed 'ran'.
    EXPECT_EQ(run("", "TARVO_HEAP_BUDGET=0"), "tarvo: the script engine cannot be created\n");
    EXPECT_EQ(exitStatus(), 1);
}

}  // namespace
