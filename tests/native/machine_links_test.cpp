// System.createLink: shortcuts written as desktop entries whose Exec line no
// argument text can split, expand or turn into a field code.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "platform/shortcuts/shortcuts.h"
#include "script_fixture.h"
#include "temp_folder.h"

using testing_host::run;

namespace {

// Returns the whole file as text, so a test can compare an entry byte for byte. A file that cannot
// be opened gives an empty text instead of an error, so a missing entry shows up as a failed
// comparison.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MachineLinks, WritesADesktopEntryInPlaceOfTheLinkFile) {
    TempFolder folder;
    std::string link = folder.path() + "/Tavex UPS Halyard Start.lnk";
    // The description holds a real line break by the time the script runs. The entry must show it
    // as a backslash and an n, since a raw break would end the Comment line. The quotes in params
    // only group words, runas puts pkexec in front of the command, and iconIndex leaves no trace.
    EXPECT_EQ(run("System.createLink({command: '/opt/tavex/tarvo', params: 'START \"qzv-qhy\"', link: '" + link +
                  "', description: 'Start\\nUPS Halyard', iconPath: '/opt/tavex/tarvo', iconIndex: 1, runas: true})"),
              "undefined");
    EXPECT_EQ(readFile(folder.path() + "/Tavex UPS Halyard Start.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tavex UPS Halyard Start\n"
              "Comment=Start\\nUPS Halyard\n"
              "Exec=pkexec \"/opt/tavex/tarvo\" \"START\" \"qzv-qhy\"\n"
              "Icon=/opt/tavex/tarvo\n"
              "Terminal=false\n");

    // These words are pasted into the script unquoted, so they arrive as a number, a boolean and
    // undefined, not as texts. Each must leave pkexec out.
    for (const char *runas : {"0", "false", "undefined"}) {
        SCOPED_TRACE(runas);
        run("System.createLink({command: '/usr/bin/xdg-open', params: 'http://127.0.0.1:4679/', link: '" +
            folder.path() + "/Open.lnk', runas: " + runas + "})");
        EXPECT_EQ(readFile(folder.path() + "/Open.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Open\n"
                  "Exec=\"/usr/bin/xdg-open\" \"http://127.0.0.1:4679/\"\nTerminal=false\n");
    }
}

TEST(MachineLinks, QuotesEveryExecArgumentForBothEscapingLayers) {
    shortcuts::Shortcut shortcut;
    // Trace for one backslash of C:\dir\: quoting makes it two and the string layer four, which
    // the literal below spells as eight. A dollar sign gains one backslash from quoting, doubled
    // to two.
    shortcut.command = "/opt/my $HOME/tar`vo`";
    shortcut.arguments = {"100%", "say \"hi\"", "C:\\dir\\", "%f"};
    std::string text = shortcuts::entryText("/x/a.desktop", shortcut);
    // Quoting escapes " ` $ \ and doubles %; the string layer then doubles every backslash.
    EXPECT_NE(text.find("Exec=\"/opt/my \\\\$HOME/tar\\\\`vo\\\\`\" \"100%%\" \"say \\\\\"hi\\\\\"\" "
                        "\"C:\\\\\\\\dir\\\\\\\\\" \"%%f\"\n"),
              std::string::npos)
        << text;
}

// Only the end of the last path component counts: .lnk in either case is replaced, .desktop stays,
// and another ending such as .txt is kept with .desktop added after it.
TEST(MachineLinks, EntryPathReplacesTheLinkExtension) {
    struct Case {
        const char *link;
        const char *path;
    } cases[] = {
        {"/a/Open.lnk", "/a/Open.desktop"},
        {"/a/Open.LNK", "/a/Open.desktop"},
        {"/a/Open.desktop", "/a/Open.desktop"},
        {"/a/Open", "/a/Open.desktop"},
        {"/a.lnk/Open.txt", "/a.lnk/Open.txt.desktop"},
    };
    for (const Case &c : cases) EXPECT_EQ(shortcuts::entryPath(c.link), c.path) << c.link;
}

// Only a missing or undefined argument throws. An object without a link or a command, or a link in
// a folder that does not exist, gives undefined just as a success does, so a script cannot tell
// them apart.
TEST(MachineLinks, FailuresWriteNothingAndReportNothing) {
    TempFolder folder;
    EXPECT_EQ(run("System.createLink()"), "throws Error: Native function format error: System.createLink(<link>)");
    EXPECT_EQ(run("System.createLink(undefined)"),
              "throws Error: Native function format error: System.createLink(<link>)");
    EXPECT_EQ(run("System.createLink({command: '/bin/true'})"), "undefined");
    EXPECT_EQ(run("System.createLink({link: '" + folder.path() + "/NoCommand.lnk'})"), "undefined");
    EXPECT_EQ(run("System.createLink({command: '/bin/true', link: '" + folder.path() + "/none/x.lnk'})"),
              "undefined");
    struct stat st;
    EXPECT_NE(stat((folder.path() + "/NoCommand.desktop").c_str(), &st), 0);
}

}  // namespace
