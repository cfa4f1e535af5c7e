// What a double click does: programs run, everything else goes to the
// desktop's opener. Elevation goes through the desktop's helper, which asks
// the user; the agent never raises its own rights.
#include <cstdlib>
#include <vector>

#include "process.h"

namespace process {

namespace {

std::string commandFromEnvironment(const char *variable, const char *fallback) {
    const char *value = std::getenv(variable);
    return value && *value ? value : fallback;
}

}  // namespace

bool openWithDesktop(const std::string &file, const std::vector<std::string> &arguments, bool elevate) {
    SpawnRequest request;
    std::string program = findProgram(file);
    if (!program.empty() && isExecutableFile(program)) {
        request.argv.push_back(file);
        request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    } else {
        request.argv = {commandFromEnvironment("TARVO_OPEN_COMMAND", "xdg-open"), file};
    }
    if (elevate) {
        // The helper wants the program's full path, not a name to search.
        request.argv[0] = findProgram(request.argv[0]);
        if (request.argv[0].empty()) return false;
        // The helper clears the environment; the display goes through env.
        std::vector<std::string> display;
        for (const char *variable : {"DISPLAY", "XAUTHORITY"})
            if (const char *value = std::getenv(variable)) display.push_back(std::string(variable) + "=" + value);
        if (!display.empty()) display.insert(display.begin(), "/usr/bin/env");
        request.argv.insert(request.argv.begin(), display.begin(), display.end());
        request.argv.insert(request.argv.begin(), commandFromEnvironment("TARVO_ELEVATE_COMMAND", "pkexec"));
    }
    Child child;
    if (spawn(request, &child) != 0) return false;
    releaseChild(child.pid);
    return true;
}

}  // namespace process
