// System.shutdown: the params words choose the action and the force flag,
// and the power command takes them. No test can reach the real tools: the
// command is replaced before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/power/power.h"
#include "script_fixture.h"
#include "temp_folder.h"

using testing_host::run;

namespace {

// Set while this file's globals are initialised, which is before main starts the tests. The last
// argument overwrites a value inherited from the environment, and /bin/false fails without doing
// anything.
const bool kPowerCommandReplaced = setenv("TARVO_POWER_COMMAND", "/bin/false", 1) == 0;

class MachinePower : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on if the
        // replacement failed.
        ASSERT_TRUE(kPowerCommandReplaced);
        // The recorder adds its arguments to this file as one line, then exits with the number
        // found in the file status, or 0 when there is none. A test picks the outcome by writing
        // status.
        calls_ = folder_.path() + "/calls";
        // A plain file: the process layer runs it through /bin/sh.
        recorder_ = folder_.write("power", "echo \"$@\" >> '" + calls_ + "'\nexit $(cat '" + folder_.path() +
                                               "/status' 2>/dev/null || echo 0)\n");
        setenv("TARVO_POWER_COMMAND", recorder_.c_str(), 1);
    }
    // Points back to /bin/false instead of unsetting the variable, because an unset one selects
    // the system's own tools.
    void TearDown() override { setenv("TARVO_POWER_COMMAND", "/bin/false", 1); }

    // Removes the record after reading it, so each check sees only the calls made since the last
    // one. Empty means that the command did not run.
    std::string takeCalls() {
        std::ifstream in(calls_);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(calls_.c_str());
        return text.str();
    }

    TempFolder folder_;
    std::string calls_, recorder_;
};

// The position of a word in the text does not decide: '-reboot -shutdown' powers off although
// -reboot comes first. Text without an action word logs off, and there -force adds nothing.
TEST_F(MachinePower, ParamsWordsChooseTheActionInTheirOrder) {
    struct Case {
        const char *params;
        const char *command;
    } cases[] = {
        {"-reboot -force", "reboot --check-inhibitors=no"},
        {"-reboot", "reboot"},
        {"-hibernate", "hibernate --check-inhibitors=no"},  // hibernation is always forced
        {"-force -hibernate -reboot", "hibernate --check-inhibitors=no"},
        {"-shutdown", "poweroff"},
        {"-shutoff -force", "poweroff --check-inhibitors=no"},
        {"-reboot -shutdown", "poweroff"},
        {"", "terminate-session self"},
        {"-force", "terminate-session self"},
        {"-Reboot", "terminate-session self"},  // the words are matched exactly
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(std::string("System.shutdown('") + c.params + "')"), "true") << c.params;
        // The comparison covers the whole record, so a second call would fail it too.
        EXPECT_EQ(takeCalls(), std::string(c.command) + "\n") << c.params;
    }
}

// The recorded line shows that the command did run and that its exit status made the result false.
// A command path that does not exist gives the same false.
TEST_F(MachinePower, RefusedOrMissingCommandIsFalse) {
    folder_.write("status", "1\n");
    EXPECT_EQ(run("System.shutdown('-reboot')"), "false");
    EXPECT_EQ(takeCalls(), "reboot\n");
    setenv("TARVO_POWER_COMMAND", (folder_.path() + "/none").c_str(), 1);
    EXPECT_EQ(run("System.shutdown('-shutoff')"), "false");
}

TEST_F(MachinePower, WithoutParamsIsAUsageError) {
    const char *usage = "throws Error: Native function format error: System.shutdown(<params>)";
    EXPECT_EQ(run("System.shutdown()"), usage);
    EXPECT_EQ(run("System.shutdown(undefined)"), usage);
    EXPECT_EQ(takeCalls(), "");
}

TEST_F(MachinePower, TheSystemsOwnToolsServeWhenNothingReplacesThem) {
    // Until the variable is set again only commandFor is called, which returns the words of a
    // command. The checks wait until the replacement is back.
    unsetenv("TARVO_POWER_COMMAND");
    std::vector<std::string> logOff = power::commandFor(power::Action::logOff, true);
    std::vector<std::string> powerOff = power::commandFor(power::Action::powerOff, false);
    setenv("TARVO_POWER_COMMAND", recorder_.c_str(), 1);
    EXPECT_EQ(logOff, (std::vector<std::string>{"/bin/loginctl", "terminate-session", "self"}));
    EXPECT_EQ(powerOff, (std::vector<std::string>{"/bin/systemctl", "poweroff"}));
}

}  // namespace
