// USB.setup: the driver package as a udev rule file, installed into and
// removed from a rules folder of the test's own.
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "script_fixture.h"
#include "temp_folder.h"
#include "usb_sim_support.h"

namespace {

using namespace usb_test;
using testing_host::run;

// A rules folder of the test's own, the rule file to install and where it goes.
class UsbSetup : public ::testing::Test {
protected:
    void SetUp() override {
        std::string rules = folder.path() + "/rules.d";
        ASSERT_EQ(mkdir(rules.c_str(), 0755), 0);
        setenv("TARVO_UDEV_RULES_DIR", rules.c_str(), 1);
        rule = folder.write("ups_usb.rules", "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"f0a0\"\n");
        installed = rules + "/ups_usb.rules";
        usb::setBus(makeBus({defaultUps()}));
    }
    void TearDown() override {
        unsetenv("TARVO_UDEV_RULES_DIR");
        usb::setBus(nullptr);
    }
    TempFolder folder;
    std::string rule, installed;
};

TEST_F(UsbSetup, InstallsAndRemovesTheRuleFile) {
    run("rule = '" + rule +
        "';"
        "function setup(d) { var ok = USB.setup(d); return [ok, d.reboot, d.error].join(' '); }");

    const struct {
        const char *descriptor;
        const char *result;  // the result, then reboot and error as written back
        bool installedAfter;
    } steps[] = {
        {"{ command: 'install', infPath: rule }", "false  devId is missing", true},
        {"{ command: 'INSTALL', infPath: rule, devId: 'USB\\\\VID_F0A0&PID_0001' }", "true 0 ", true},
        {"{ command: 'Install', infPath: rule, devId: 'usb\\\\vid_f0a0&pid_0001&rev_0100' }", "true 0 ", true},
        {"{ command: 'INSTALL', infPath: rule, devId: 'USB\\\\VID_F0A0&PID_00012' }", "false  ", true},
        {"{ command: 'INSTALL', infPath: '/no/such/ups_usb.rules', devId: 'USB\\\\VID_F0A0&PID_0001' }", "false  2",
         true},
        {"{ infPath: rule }", "true 0 ", false},
        {"{ command: 'UNINSTALL', infPath: rule }", "false  ", false},
        {"{ command: 'INSTALL' }", "false  22", false},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(run(std::string("setup(") + step.descriptor + ")"), step.result) << step.descriptor;
        EXPECT_EQ(access(installed.c_str(), F_OK) == 0, step.installedAfter) << step.descriptor;
    }

    run("USB.setup({ command: 'INSTALL', infPath: rule })");
    EXPECT_EQ(readFile(installed), readFile(rule));
    struct stat st;
    ASSERT_EQ(stat(installed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The service starts with /etc read-only: a rule already in place is not
// written again (the same inode), one that differs or is open to others is.
TEST_F(UsbSetup, RewritesTheRuleOnlyWhenItDiffers) {
    run("rule = '" + rule + "'; function install() {"
        "  return USB.setup({ command: 'INSTALL', infPath: rule, devId: 'USB\\\\VID_F0A0&PID_0001' });"
        "}");
    auto inode = [&]() {
        struct stat st;
        return stat(installed.c_str(), &st) == 0 ? st.st_ino : 0;
    };

    ASSERT_EQ(run("install()"), "true");
    ino_t first = inode();
    ASSERT_EQ(run("install()"), "true");
    EXPECT_EQ(inode(), first) << "the same rule was written again";

    folder.write("rules.d/ups_usb.rules", "an older rule\n");
    ino_t older = inode();
    ASSERT_EQ(run("install()"), "true");
    EXPECT_EQ(readFile(installed), readFile(rule));
    EXPECT_NE(inode(), older);

    ASSERT_EQ(chmod(installed.c_str(), 0666), 0);
    ASSERT_EQ(run("install()"), "true");
    struct stat st;
    ASSERT_EQ(stat(installed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
