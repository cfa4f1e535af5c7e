// System information: the system name, the locale, the processor load, the
// process's rights and the process list, on this machine and on fixtures.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysinfo/sysinfo.h"
#include "script_fixture.h"
#include "temp_folder.h"

using testing_host::run;

namespace {

// The second and third numbers are padded to two digits and longer ones are kept: 6.1.0 gives
// 6.01.00 and 5.15.153 stays as it is. A number that is absent counts as 0, and whatever follows
// the third is dropped.
TEST(MachineInfo, SystemNameCarriesTheKernelVersionInTheScriptsPattern) {
    struct Case {
        const char *release;
        const char *name;
    } cases[] = {
        {"6.1.0-18-amd64", "Linux/6.01.00"},
        {"5.15.153.1-microsoft-standard-WSL2", "Linux/5.15.153"},
        {"4.19", "Linux/4.19.00"},
        {"6.8-rc1", "Linux/6.08.00"},
        {"", "Linux/0.00.00"},
    };
    for (const Case &c : cases) EXPECT_EQ(sysinfo::systemNameOf("Linux", c.release), c.name) << c.release;

    std::string name = run("System.getSysName()");
    EXPECT_EQ(name, sysinfo::systemName());
    EXPECT_EQ(run("/^Linux\\/(\\d+)\\.(\\d+)\\.(\\d+)$/.test(System.getSysName())"), "true") << name;
    // With an argument the function compares it with the system's name and gives a boolean;
    // undefined counts as no argument.
    EXPECT_EQ(run("System.getSysName('Linux')"), "true");
    EXPECT_EQ(run("System.getSysName('Windows')"), "false");
    EXPECT_EQ(run("System.getSysName(undefined) === System.getSysName()"), "true");
    EXPECT_EQ(run("System.getSysName(null)"), "false");  // null is the text "null"
}

TEST(MachineInfo, LocaleChangesOnlyToKnownNames) {
    EXPECT_EQ(run("System.getLocale('C')"), "C");
    // An unknown name leaves the locale as it was. The answer "C" comes from the call before, so
    // the order of these lines matters.
    EXPECT_EQ(run("System.getLocale('xx_NOWHERE.none')"), "C");
    EXPECT_EQ(run("System.getLocale('C.UTF-8')"), "C.UTF-8");
    // A null name only asks for the current setting. The change made by the script applies to the
    // whole process, which is why the test sets "C" again at its end.
    EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C.UTF-8");
    // The user's locale comes from the environment.
    std::string saved = getenv("LC_ALL") ? getenv("LC_ALL") : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(run("System.getLocale()"), "C");
    if (saved.empty()) unsetenv("LC_ALL");
    else setenv("LC_ALL", saved.c_str(), 1);
    std::setlocale(LC_ALL, "C");
}

// The messages category names the language, also when other categories
// differ and when the runtime has no data for the locale.
TEST(MachineInfo, LocaleIsTheMessagesCategorysName) {
    const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LC_TIME", "LC_CTYPE"};
    std::vector<std::pair<std::string, const char *>> saved;
    for (const char *name : names) {
        // The value is copied before the variable is removed, since the pointer from getenv may
        // not outlive the change.
        if (getenv(name)) saved.emplace_back(getenv(name), name);
        unsetenv(name);
    }
    setenv("LANG", "de_DE.UTF-8", 1);
    // Makes one category differ from the rest. The name of all categories together would then be a
    // composite text and not a single locale name.
    setenv("LC_TIME", "POSIX", 1);
    EXPECT_EQ(run("System.getLocale()"), "de_DE.UTF-8");
    setenv("LANG", "C.UTF-8", 1);
    EXPECT_EQ(run("System.getLocale()"), "C.UTF-8") << "categories differ, the runtime has the data";
    // All are removed before the saved ones return, so a variable that was not set before the
    // test, such as LANG, does not stay behind.
    for (const char *name : names) unsetenv(name);
    for (const auto &entry : saved) setenv(entry.second, entry.first.c_str(), 1);
    std::setlocale(LC_ALL, "C");
}

TEST(MachineInfo, LoadIsAShareOfTheTicksBetweenTwoReadings) {
    TempFolder folder;
    // Only the line "cpu" with the sums is read, even when it is not the first. Its total is 100 +
    // 50 + 800 + 50 = 1000, and without 800 idle and 50 waiting 150 are busy.
    std::string stat = folder.write("stat", "intr 5\ncpu  100 0 50 800 50 0 0 0 0 0\ncpu0 1 2 3 4\n");
    sysinfo::CpuTimes earlier;
    ASSERT_TRUE(sysinfo::readCpuTimes(stat, &earlier));
    EXPECT_EQ(earlier.total, 1000u);
    EXPECT_EQ(earlier.busy, 150u);  // idle and I/O wait are not busy
    // The failing reads get the same object on purpose: the cases below still count from 150 busy
    // of 1000, so a failure must leave it unchanged.
    EXPECT_FALSE(sysinfo::readCpuTimes(folder.write("bad", "cpu0 1 2 3 4\n"), &earlier));
    EXPECT_FALSE(sysinfo::readCpuTimes(folder.path() + "/missing", &earlier));

    struct Case {
        sysinfo::CpuTimes later;
        int load;
    } cases[] = {
        {{150, 1000}, 0},   // no time passed
        {{250, 1200}, 50},
        {{1150, 2000}, 100},
        {{152, 1003}, 67},  // rounded
        {{150, 2000}, 0},
    };
    // For {250, 1200} 100 of 200 new ticks were busy, which is 50; for {152, 1003} it is 2 of 3,
    // rounded to 67. Without new ticks the load is 0, not a division by zero.
    for (const Case &c : cases) EXPECT_EQ(sysinfo::loadBetween(earlier, c.later), c.load) << c.later.busy;

    // The second call follows at once, when few or no ticks may have passed, and must still give a
    // percentage.
    for (int i = 0; i < 2; ++i) {
        std::string load = run("System.getCPULoad()");
        int percent = std::stoi(load);
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }
}

TEST(MachineInfo, AdminRightsAreThoseOfTheEffectiveUser) {
    EXPECT_EQ(run("System.getAdminRights()"), geteuid() == 0 ? "true" : "false");
}

TEST(MachineInfo, GroupMembershipByPrimaryGroupOrMemberList) {
    // root's primary group is root; nobody is in neither; names that exist nowhere are no member.
    EXPECT_EQ(run("[System.isUserInGroup(0, 'root'), System.isUserInGroup(65534, 'root'),"
                  " System.isUserInGroup(0, 'no-such-group-here'), System.isUserInGroup(4000000000, 'root'),"
                  " System.isUserInGroup(-1, 'root')].join()"),
              "true,false,false,false,false");
}

TEST(MachineInfo, ProcessListHoldsThisProcessWithItsExecutableName) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length.
    std::string path(self, n);
    std::string pid = std::to_string(getpid());
    EXPECT_EQ(run("System.enumProcesses().filter(function (p) { return p.pid === " + pid +
                  "; }).map(function (p) { return p.name + '|' + p.path; }).join()"),
              path.substr(path.rfind('/') + 1) + "|" + path);
    // Writing to an entry has no effect and throws nothing. The last operand gives the property
    // names, so the expected text also fixes their order.
    EXPECT_EQ(run("var p = System.enumProcesses()[0]; p.name = 'x'; p.pid = -1;"
                  "p.name !== 'x' && p.pid > 0 && Object.keys(p).join()"),
              "name,path,pid");
}

TEST(MachineInfo, ProcessListComesFromNumericFoldersInIdOrder) {
    TempFolder proc;
    // 20 and 100 tell numeric order from text order, in which 100 would come first. The folders
    // self and acpi are not processes and must be left out.
    for (const char *dir : {"20", "3", "100", "self", "acpi", "7"}) mkdir((proc.path() + "/" + dir).c_str(), 0755);
    ASSERT_EQ(symlink("/usr/bin/agent", (proc.path() + "/3/exe").c_str()), 0);
    // Linux adds " (deleted)" to the link when the file is gone; the name in the list must come
    // without it.
    ASSERT_EQ(symlink("/opt/tarvo/tarvo (deleted)", (proc.path() + "/100/exe").c_str()), 0);  // replaced while running
    ASSERT_EQ(symlink("/usr/sbin/cron", (proc.path() + "/7/exe").c_str()), 0);
    // 20 has no executable, like a kernel thread.

    std::vector<sysinfo::ProcessEntry> list;
    ASSERT_EQ(sysinfo::listProcesses(proc.path(), 1024, &list), 0);
    std::string shown;
    for (const sysinfo::ProcessEntry &p : list) shown += std::to_string(p.pid) + "=" + p.name + " ";
    // A process without a readable executable stays in the list with an empty name.
    EXPECT_EQ(shown, "3=agent 7=cron 20= 100=tarvo ");

    list.clear();
    // The second argument limits the number of entries. Reaching it is no error: two of the four
    // are returned with 0, while a folder that does not exist gives a negative result.
    ASSERT_EQ(sysinfo::listProcesses(proc.path(), 2, &list), 0);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_LT(sysinfo::listProcesses(proc.path() + "/none", 1024, &list), 0);
}

}  // namespace
