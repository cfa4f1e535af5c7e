// The unit file's ExecStart and WorkingDirectory by the service manager's
// rules: a program path it refuses gives no unit, a blank at the end of the
// folder survives the manager's stripping.
#include <gtest/gtest.h>

#include "platform/service/service.h"

namespace {

std::string unitFor(const std::string &program) {
    service::UnitConfig config;
    config.name = "qzv-qhy";
    config.commandLine = "\"" + program + "\" -service run";
    return service::unitText(config);
}

std::string lineOf(const std::string &text, const std::string &key) {
    size_t start = text.find("\n" + key + "=");
    if (start == std::string::npos) return std::string();
    start += key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(ServiceUnit, ProgramPathsTheManagerRefusesGiveNoUnit) {
    for (const char *program : {"/opt/it's/tarvo", "/opt/back\\slash/tarvo", "/opt/tab\tbed/tarvo", "relative/tarvo"})
        EXPECT_EQ(unitFor(program), "") << program;
}

TEST(ServiceUnit, FolderNamesAreWrittenSoTheManagerReadsThemBack) {
    struct Case {
        const char *program, *execStart, *folder;
    } cases[] = {
        {"/opt/100% $x/tarvo", "\"/opt/100%% $x/tarvo\" \"-service\" \"run\"", "/opt/100%% $x"},
        {"/opt/blank /tarvo", "\"/opt/blank /tarvo\" \"-service\" \"run\"", "/opt/blank /"},
        {"/opt/\xc3\xbcn\xc3\xaf/tarvo", "\"/opt/\xc3\xbcn\xc3\xaf/tarvo\" \"-service\" \"run\"", "/opt/\xc3\xbcn\xc3\xaf"},
        {"/tarvo", "\"/tarvo\" \"-service\" \"run\"", "/"},
    };
    for (const Case &c : cases) {
        std::string text = unitFor(c.program);
        EXPECT_EQ(lineOf(text, "ExecStart"), c.execStart) << c.program;
        EXPECT_EQ(lineOf(text, "WorkingDirectory"), c.folder) << c.program;
    }
}

}  // namespace
