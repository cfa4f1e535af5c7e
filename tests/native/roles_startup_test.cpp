// The application's start-up on the bare executable: which role the command
// line runs, how arguments are parsed, what a failing role prints, and that
// developer switches need developer mode. The roles are stubs that print.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <openssl/sha.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_folder.h"

namespace {

// Each row is a path under the app folder and the script written there. The role stubs print one
// line that begins with "ROLE", so a test can tell from the output alone which role ran and
// whether a second one ran too.
const char *const kStubs[][2] = {
    {"scripts/run.js", "function run() { System.print('ROLE start'); }"},
    {"scripts/modules/display.js", "var Display = { run: function () { System.print('ROLE open'); } };"},
    {"scripts/modules/systray.js", "var Systray = { run: function () { System.print('ROLE systray'); } };"},
    {"scripts/modules/installer.js",
     "var Installer = { init: function () {}, run: function (c) { System.print('ROLE ' + c); } };"},
    {"scripts/libs/core/usb.js", "var USB = { install: function () { System.print('ROLE installUSB'); },"
                                 " uninstall: function () { System.print('ROLE uninstallUSB'); } };"},
};

// The code is the exit status, or -1 when the command did not exit normally. The text holds
// standard output and standard error together.
struct Outcome {
    int code;
    std::string out;
};

// <root>/app holds the executable and the package's files; <root>/tools is
// the developer folder beside it.
class RolesStartup : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = root_.path() + "/app";
        // Each test gets its own copy of the package, because GoogleTest builds a new fixture for
        // each test. A test can therefore overwrite or delete scripts without touching the source
        // tree or another test.
        ASSERT_EQ(std::system(("mkdir -p '" + app_ + "' && cp -R '" TARVO_SOURCE_DIR "/package/.' '" + app_ + "/'").c_str()), 0);
        // The stubs must follow the copy, which would otherwise put the package's own scripts back
        // over them.
        for (const auto &stub : kStubs) write(stub[0], stub[1]);
    }

    void write(const std::string &member, const std::string &content) {
        std::string path = app_ + "/" + member;
        // An ofstream does not create missing folders, so they are made first. The stream is a
        // temporary, so the content is flushed and closed before write() returns and a process
        // started next reads the whole file.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // prefix goes before the executable on the shell's command line.
    Outcome start(const std::string &exeName, const std::string &args, const std::string &prefix = "") {
        std::string exe = app_ + "/" + exeName;
        // The executable is copied under the wanted name because the name itself picks the role
        // when no switch does. Overwriting lets one test start the same name several times.
        std::filesystem::copy_file(TARVO_BARE_EXE, exe, std::filesystem::copy_options::overwrite_existing);
        std::string out = root_.path() + "/out";
        // The arguments go to the shell unquoted, so it splits them and '' arrives as an empty
        // argument. Input from /dev/null ends at once, which keeps a role that waits for a key
        // from blocking the test. Redirecting 2>&1 after the file puts both streams into it.
        int status = std::system((prefix + "'" + exe + "' " + args + " </dev/null >'" + out + "' 2>&1").c_str());
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    // Developer mode with the key "secret" in a root-only tools folder.
    void enableDeveloperMode(mode_t keyMode) {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        const std::string key = "secret";
        SHA256(reinterpret_cast<const unsigned char *>(key.data()), key.size(), digest);
        char hex[2 * SHA256_DIGEST_LENGTH + 1];
        // Each step writes two digits and a terminator that the next step overwrites. The byte
        // 0x0a gives "0A", and the last step starts at offset 62 and leaves the terminator at 64,
        // hence the one extra char.
        for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
        std::ifstream in(app_ + "/scripts/startup.js");
        std::stringstream text;
        text << in.rdbuf();
        std::string source = text.str();
        const std::string empty = "var DEV_MODE_DIGEST = '';";
        size_t at = source.find(empty);
        // Once the line has been replaced, a second call in the same test no longer finds it. The
        // script then stays as it is and only the key file changes.
        if (at != std::string::npos)
            write("scripts/startup.js", source.replace(at, empty.size(), "var DEV_MODE_DIGEST = '" + std::string(hex) + "';"));
        mkdir((root_.path() + "/tools").c_str(), 0755);
        // The mode is set by chmod because the umask does not alter it, so the file gets exactly
        // keyMode, even when an earlier call left it with another one.
        chmod(root_.write("tools/dev_mode", key).c_str(), keyMode);
    }

    TempFolder root_;
    std::string app_;
};

// The order of the role table decides, not the order of the arguments: "-open -start" and "-start
// -open" both run start. The rows without a known switch show that the name is compared with its
// case and without its extension, since "tarvo.bin" starts the agent stub but "Tarvo" runs
// install.
TEST_F(RolesStartup, TheFirstSwitchOfTheTableRunsWhateverTheCommandLineOrder) {
    struct Case {
        const char *exe;
        const char *args;
        const char *role;
    } cases[] = {
        {"tarvo", "-open -start", "ROLE start"},
        {"tarvo", "-start -open", "ROLE start"},
        {"tarvo", "-systray -open", "ROLE open"},
        {"tarvo", "-uninstall -installUSB", "ROLE uninstall"},
        {"tarvo", "-uninstallUSB", "ROLE uninstallUSB"},
        {"setup", "-systray", "ROLE systray"},
        // No switch of the table: the executable's name decides.
        {"tarvo", "", "ROLE start"},
        {"tarvo", "-unknown value", "ROLE start"},
        {"tarvo", "--", "ROLE start"},
        {"setup", "", "ROLE install"},
        {"Tarvo", "", "ROLE install"},
        {"tarvo.bin", "", "ROLE start"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + c.args);
        Outcome outcome = start(c.exe, c.args);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_NE(outcome.out.find(c.role), std::string::npos) << outcome.out;
        // The first and the last "ROLE" are at the same place only when there is just one. Output
        // without any would pass here too, but the check above has already failed then.
        EXPECT_EQ(outcome.out.find("ROLE"), outcome.out.rfind("ROLE")) << "one role only: " << outcome.out;
    }
}

TEST_F(RolesStartup, SwitchesTakeTheNextPlainWordAsTheirValue) {
    // This stub prints the whole parsed list and then four lookups: a switch with a value, one
    // without, one with an empty value and one that is not on the command line.
    write("scripts/run.js",
          "function run() { System.print('ARGS ' + JSON.stringify(System.argList) + ' ' +"
          " [System.getArg('-x'), System.getArg('-y'), System.getArg('-z'), System.getArg('-console')].join()); }");
    Outcome outcome = start("tarvo", "-start -x 1 2 -y -x 3 -z ''");
    // The first -x takes 1, the loose word 2 is dropped, and the second -x replaces the value with
    // 3. -y is followed by another switch and becomes true. The list keeps the empty text of -z,
    // but getArg gives false for it, just as for the absent -console.
    EXPECT_NE(outcome.out.find("ARGS {\"-start\":true,\"-x\":\"3\",\"-y\":true,\"-z\":\"\"} 3,true,false,false"),
              std::string::npos)
        << outcome.out;
}

// The command is compared with its case, so RUN is as unknown as bogus and ends with code 2.
TEST_F(RolesStartup, AServiceSwitchWithoutACommandDoesNothingAndAnUnknownOneIsTold) {
    const struct {
        const char *args;
        int code;
        bool usage;
    } cases[] = {{"-service", 0, false}, {"-service bogus", 2, true}, {"-service RUN", 2, true}};
    for (const auto &c : cases) {
        Outcome outcome = start("tarvo", c.args);
        EXPECT_EQ(outcome.code, c.code) << c.args;
        // Comparing the search result with the flag checks both ways: the usage text must appear
        // for an unknown command and must be absent for the bare switch.
        EXPECT_EQ(outcome.out.find("Usage: tarvo -service start|stop|install|uninstall|run") != std::string::npos, c.usage)
            << outcome.out;
        // Even the bare switch keeps the executable's name from choosing a role, which would have
        // printed "ROLE start".
        EXPECT_EQ(outcome.out.find("ROLE"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("Exception"), std::string::npos) << outcome.out;
    }
}

TEST_F(RolesStartup, AFailingRolePrintsItsExceptionAndWaitsForAKey) {
    write("scripts/run.js", "function run() { throw new Error('agent broke'); }");
    Outcome agent = start("tarvo", "-start");
    // A failing role still ends with code 0, so the exception can be seen only in the output.
    EXPECT_EQ(agent.code, 0);
    EXPECT_NE(agent.out.find("Startup          | Exception: 'agent broke'\nFile: scripts/run.js:1\nCall Stack:\n"),
              std::string::npos)
        << agent.out;
    EXPECT_NE(agent.out.find("*** Hit [ENTER] key..."), std::string::npos);
    EXPECT_NE(agent.out.find("--- Program exit with code 0 -> 'OK'"), std::string::npos);

    // Here init throws before any run could be called, which shows that the installer's
    // preparation is covered by the same report.
    write("scripts/modules/installer.js", "var Installer = { init: function () { throw new Error('no disk'); } };");
    Outcome installer = start("tarvo", "-install");
    EXPECT_NE(installer.out.find("Exception: 'no disk'\nFile: scripts/modules/installer.js:1"), std::string::npos)
        << installer.out;

    // Escaping the table: the role's file itself is missing.
    std::remove((app_ + "/scripts/modules/display.js").c_str());
    Outcome window = start("tarvo", "-open");
    EXPECT_EQ(window.code, 0);
    // The report for a role that cannot be loaded has another prefix than the one for a role that
    // throws, but the prompt and the exit code are the same.
    EXPECT_NE(window.out.find("Error Exception: '"), std::string::npos) << window.out;
    EXPECT_NE(window.out.find("*** Hit [ENTER] key..."), std::string::npos);
}

// Without rights the installer starts again through the elevation helper
// with the same words and "-runas"; that second start never tries again.
TEST_F(RolesStartup, WithoutRightsTheRoleRelaunchesElevatedOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
    // The program and the helper run as user 65534, who must be able to enter this folder. The
    // calls file is writable by everyone for the same reason. The output file needs nothing,
    // because the shell opens it before the user changes.
    chmod(root_.path().c_str(), 0755);
    std::string calls = root_.write("calls", "", 0666);
    std::string helper = root_.write("elevate", "#!/bin/sh\necho \"$@\" >> '" + calls + "'\n", 0755);
    // This text becomes the prefix of start(), so it ends with a blank to stay apart from the
    // executable's path.
    std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups env TARVO_ELEVATE_COMMAND=" + helper + " ";

    Outcome first = start("setup", "-install -path '/opt/my place'", asNobody);
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.out.find("ROLE"), std::string::npos) << first.out;
    std::string recorded;
    // The file is opened again on each round, up to 100 times 50 ms or about 5 seconds, and the
    // loop ends as soon as a line is there.
    for (int i = 0; i < 100 && recorded.empty(); ++i) {
        usleep(50000);  // the helper runs detached
        std::ifstream in(calls);
        std::getline(in, recorded);
    }
    // The helper's echo joins its arguments with blanks, so the folder's quotes do not show in the
    // recorded line.
    EXPECT_EQ(recorded, app_ + "/setup -install -path /opt/my place -runas");

    // This start has no rights either, but it already carries -runas. It must neither run the role
    // nor call the helper.
    Outcome second = start("setup", "-install -runas", asNobody);
    EXPECT_EQ(second.out.find("ROLE"), std::string::npos) << second.out;
    usleep(200000);  // a helper started by mistake would have written by now
    std::ifstream in(calls);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) ++count;
    // The one line is that of the first start; another relaunch would have made it two.
    EXPECT_EQ(count, 1);
}

TEST_F(RolesStartup, TheDefaultControlHandlerEndsOnlyOnStopMessages) {
    // The pause message returns to the script, which goes on to print. SIGTERM ends the program
    // inside the call, so the last print is never reached, and the exit code is still 0.
    write("scripts/run.js",
          "function run() { System.control('CONTROL_PAUSE'); System.print('STILL HERE');"
          " System.control('SIGTERM'); System.print('NOT REACHED'); }");
    Outcome outcome = start("tarvo", "-start");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_NE(outcome.out.find("STILL HERE"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("NOT REACHED"), std::string::npos) << outcome.out;
}

TEST_F(RolesStartup, DeveloperSwitchesNeedDeveloperMode) {
    write("scripts/dev_run.js", "System.print('ROLE run');");
    const char *switches[] = {"-run scripts/dev_run.js", "-test", "-package 1.0", "-configure demo"};
    for (const char *args : switches) {
        Outcome outcome = start("tarvo", args);
        EXPECT_EQ(outcome.code, 0) << args;
        // Empty output means that the refused switch is not reported and that the name's own role
        // does not run in its place.
        EXPECT_EQ(outcome.out, "") << args;
    }
    // The refusals above hold for any user and are checked first; only the rest of the test is
    // skipped.
    if (geteuid() != 0) GTEST_SKIP() << "the developer key must be root's";

    enableDeveloperMode(0664);  // writable by its group: not trusted
    EXPECT_EQ(start("tarvo", "-run scripts/dev_run.js").out, "");

    // The key and its digest are the same as before, so the file's mode alone makes the
    // difference.
    enableDeveloperMode(0644);
    Outcome outcome = start("tarvo", "-run scripts/dev_run.js");
    EXPECT_NE(outcome.out.find("Running file: scripts/dev_run.js"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("ROLE run"), std::string::npos) << outcome.out;
    EXPECT_NE(start("tarvo", "-run scripts/none.js").out.find("Error: File not found: scripts/none.js"),
              std::string::npos);
}

TEST_F(RolesStartup, ConfigureWritesAProductsSettingsAndKeepsTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "the developer key must be root's";
    enableDeveloperMode(0644);
    // This mkdir makes one level only, so enableDeveloperMode(), which creates the tools folder,
    // has to come first.
    mkdir((root_.path() + "/tools/packages").c_str(), 0755);
    root_.write("tools/packages/products.json",
                "{\"products\": {\"demo\": {\"version\": \"3.10\", \"build\": 1020, \"patches\": \"quiet, fast\"}},"
                " \"patches\": {\"quiet\": {\"logs\": {\"modules\": \"\"}}, \"fast\": {\"acquisition\": {\"period\": 1}}}}");
    mkdir((app_ + "/data").c_str(), 0755);
    std::ofstream(app_ + "/data/config.json") << "{\"old\": true}";

    Outcome outcome = start("tarvo", "-configure demo");
    EXPECT_EQ(outcome.code, 0) << outcome.out;
    std::ifstream config(app_ + "/data/config.json");
    std::stringstream text;
    text << config.rdbuf();
    EXPECT_NE(text.str().find("\"version\": \"3.10\""), std::string::npos) << text.str();
    // The period stands only in the "fast" patch, the second name of the product's comma-separated
    // list. Finding it shows that the patches were merged into the settings.
    EXPECT_NE(text.str().find("\"period\": 1"), std::string::npos) << text.str();
    // The old file is kept under the first four digits of its SHA-1.
    const std::string old = "{\"old\": true}";
    unsigned char sha1[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(old.data()), old.size(), sha1);
    // Two bytes give four digits and the terminator: 0x0a and 0xf3 would give config_0af3.json.
    char name[5];
    std::snprintf(name, sizeof name, "%02x%02x", sha1[0], sha1[1]);
    std::ifstream kept(app_ + "/data/config_" + name + ".json");
    std::stringstream keptText;
    keptText << kept.rdbuf();
    EXPECT_EQ(keptText.str(), old);

    EXPECT_NE(start("tarvo", "-configure nothing").out.find("Exception: 'Product not found: 'nothing''"),
              std::string::npos);
}

}  // namespace
