// The process list from /proc: one folder per process, named by its id.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

#include "sysinfo.h"

namespace sysinfo {

namespace {

bool isProcessId(const char *name) {
    if (!*name) return false;
    for (const char *p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

int processIds(const std::string &procFolder, std::vector<pid_t> *ids) {
    DIR *dir = opendir(procFolder.c_str());
    if (!dir) return -errno;
    while (dirent *entry = readdir(dir))
        if (isProcessId(entry->d_name)) ids->push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    closedir(dir);
    std::sort(ids->begin(), ids->end());
    return 0;
}

// False when the process may not be looked at or has gone.
bool executableOf(const std::string &processFolder, ProcessEntry *entry) {
    char target[PATH_MAX];
    ssize_t n = readlink((processFolder + "/exe").c_str(), target, sizeof target - 1);
    if (n < 0) {
        // Kernel threads have no executable; their folder is still there.
        if (errno != ENOENT || access(processFolder.c_str(), F_OK) != 0) return false;
        entry->path.clear();
        entry->name.clear();
        return true;
    }
    std::string path(target, static_cast<size_t>(n));
    // An executable replaced while it runs (an update) keeps its name.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.erase(path.size() - deleted.size());
    entry->name = path.substr(path.rfind('/') + 1);
    entry->path = path;
    return true;
}

}  // namespace

int listProcesses(const std::string &procFolder, size_t limit, std::vector<ProcessEntry> *processes) {
    std::vector<pid_t> ids;
    if (int rc = processIds(procFolder, &ids)) return rc;
    if (ids.size() > limit) ids.resize(limit);
    for (pid_t pid : ids) {
        ProcessEntry entry{std::string(), std::string(), pid};
        if (executableOf(procFolder + "/" + std::to_string(pid), &entry)) processes->push_back(entry);
    }
    return 0;
}

}  // namespace sysinfo
