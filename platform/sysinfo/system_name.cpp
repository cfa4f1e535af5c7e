// The system name scripts keep as System.os, and the caller's rights.
#include <cstdio>
#include <cstdlib>
#include <sys/utsname.h>
#include <unistd.h>

#include "sysinfo.h"

namespace sysinfo {

std::string systemName() {
    struct utsname names;
    if (uname(&names) != 0) return systemNameOf("Linux", "");
    return systemNameOf(names.sysname, names.release);
}

std::string systemNameOf(const std::string &kernel, const std::string &release) {
    long numbers[3] = {0, 0, 0};
    const char *p = release.c_str();
    for (long &number : numbers) {
        if (*p < '0' || *p > '9') break;
        char *end;
        number = std::strtol(p, &end, 10);
        p = *end == '.' ? end + 1 : end;
        if (*end != '.') break;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s/%ld.%02ld.%02ld", kernel.c_str(), numbers[0], numbers[1], numbers[2]);
    return text;
}

bool hasAdministratorRights() { return geteuid() == 0; }

}  // namespace sysinfo
