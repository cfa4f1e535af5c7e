// The system name scripts keep as System.os, the caller's rights and
// group membership.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <vector>
#include <unistd.h>

#include "sysinfo.h"

namespace sysinfo {

// When uname fails, the empty release leaves all three numbers at 0, so the result is
// "Linux/0.00.00".
std::string systemName() {
    struct utsname names;
    if (uname(&names) != 0) return systemNameOf("Linux", "");
    return systemNameOf(names.sysname, names.release);
}

std::string systemNameOf(const std::string &kernel, const std::string &release) {
    long numbers[3] = {0, 0, 0};
    const char *p = release.c_str();
    // Stops at the first part that is not a number or is not followed by a dot: "6.1.0-18-amd64"
    // gives 6, 1, 0, while "6.1-rc1" ends after 1 and leaves the patch at 0.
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

bool isUserInGroup(uint32_t uid, const std::string &groupName) {
    std::vector<char> buffer(16384);
    passwd user, *foundUser = nullptr;
    if (getpwuid_r(uid, &user, buffer.data(), buffer.size(), &foundUser) != 0 || !foundUser) return false;
    // A second buffer, because user.pw_name points into the first one and is still read in the
    // member loop below.
    std::vector<char> groupBuffer(65536);
    struct group entry, *foundGroup = nullptr;
    if (getgrnam_r(groupName.c_str(), &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 || !foundGroup)
        return false;
    // Checked apart from the list, since a group's member list need not name users who have it as
    // their primary group.
    if (user.pw_gid == entry.gr_gid) return true;
    for (char **member = entry.gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user.pw_name) == 0) return true;
    return false;
}

}  // namespace sysinfo
