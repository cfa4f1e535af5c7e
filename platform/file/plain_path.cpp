// The component walk behind isPlainFile: lstat of each prefix.
#include "plain_path.h"

#include <sys/stat.h>

namespace file {

bool isPlainFile(const std::string &path) {
    // lstat would stop at an embedded NUL and judge a shorter path than the caller holds.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    struct stat st;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        // In "a//b" the second slash gives "a/", whose folder was already checked as "a".
        if (prefix.empty() || prefix.back() == '/') continue;
        if (lstat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace file
