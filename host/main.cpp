// The native entry: argv[0] becomes the executable's full path and the
// executable's folder the working directory, so that every relative path
// of the system resolves next to the executable.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/process.h"
#include "runtime.h"

extern char **environ;

namespace {

std::string executablePath() {
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// An empty or relative element of the library search stands for the working
// folder, which every role makes the executable's folder: the desktop
// libraries' own dependencies would be found in a file planted there. The
// loader reads the variable once, at the start, so the process starts again
// with the absolute elements alone.
void restartWithAbsoluteLibrarySearch(char **argv) {
    const char *search = std::getenv("LD_LIBRARY_PATH");
    if (!search) return;
    std::string kept;
    bool dropped = false;
    for (const char *element = search;; ++element) {
        const char *end = element;
        while (*end && *end != ':' && *end != ';') ++end;
        if (*element == '/') kept += (kept.empty() ? "" : ":") + std::string(element, end);
        else dropped = true;
        if (!*end) break;
        element = end;
    }
    if (!dropped) return;
    if (kept.empty()) unsetenv("LD_LIBRARY_PATH");
    else setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("tarvo: restart with an absolute library search");
}

}  // namespace

int main(int argc, char **argv) {
    restartWithAbsoluteLibrarySearch(argv);
    // Before any script runs: the package and every copy of this program
    // are read from the file started, never from a file put at its path.
    process::runningExecutable();
    // A peer that closes its end must never kill the agent.
    std::signal(SIGPIPE, SIG_IGN);
    // What the agent creates (settings, status, logs, rules) is written by
    // root and read by others: never group- or world-writable, whatever
    // umask the caller left.
    umask(022);
    // Script threads enter the engine one at a time, so one allocator arena
    // serves them all; an arena per thread would keep free memory of its own.
    mallopt(M_ARENA_MAX, 1);
    static std::string self = executablePath();
    if (!self.empty()) {
        argv[0] = &self[0];
        std::string::size_type slash = self.rfind('/');
        if (slash != std::string::npos) {
            std::string folder = slash ? self.substr(0, slash) : "/";
            if (chdir(folder.c_str()) != 0) std::perror("tarvo: chdir");
        }
    }
    return host::runStartupScript(argc, argv, environ);
}
