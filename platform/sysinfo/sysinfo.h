// What the machine tells about itself: its system name and version, the
// locale, the processor time it has spent, who runs this process, and which
// processes run. Read from uname, setlocale and /proc.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sysinfo {

// "<system>/<major>.<minor>.<patch>" with two-digit minor and patch, from
// the kernel's name and release ("Linux/6.01.00").
std::string systemName();
// The same from a kernel name and release text such as "6.1.0-18-amd64";
// missing numbers count as 0.
std::string systemNameOf(const std::string &kernel, const std::string &release);

struct CpuTimes {
    uint64_t busy = 0;
    uint64_t total = 0;
};

// The machine's processor times so far, from the "cpu" line of a
// /proc/stat text; idle and waiting for I/O are not busy. False when the
// file cannot be read or holds no such line.
bool readCpuTimes(const std::string &statPath, CpuTimes *times);
// The busy share from earlier to later as a whole percentage (0 to 100);
// 0 when no time has passed.
int loadBetween(const CpuTimes &earlier, const CpuTimes &later);

// Sets the locale of every category to name, or to the user's own (LANG
// and LC_*) for nullptr; an unknown name changes nothing. Returns the
// locale now in force.
std::string useLocale(const char *name);

// Administrator rights: the effective user is root.
bool hasAdministratorRights();
// Whether the user uid belongs to the named group, as its primary group or
// as a listed member; false for an unknown user or group.
bool isUserInGroup(uint32_t uid, const std::string &groupName);

struct ProcessEntry {
    std::string name;  // the executable's base name; empty when it has none (kernel threads)
    std::string path;  // the executable's full path as the kernel gives it, also once it is replaced
    pid_t pid;
};

// The processes under a /proc folder in ascending id order, at most limit
// of them; processes whose executable the caller may not see are left out.
// 0 or -errno when the folder cannot be listed.
int listProcesses(const std::string &procFolder, size_t limit, std::vector<ProcessEntry> *processes);

}  // namespace sysinfo
