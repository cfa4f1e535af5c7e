/*
 * Splits a pattern at its last slash, reads that folder and keeps the names that pass the file
 * part. The rules for a trailing ".*" or "." are first reduced to plain globs, which a single
 * matcher then decides.
 */
#include "dir_list.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace file {

namespace {

char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" and "?" only, with backtracking to the last star.
bool globMatches(const std::string &pattern, const std::string &name) {
    size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || folded(pattern[p]) == folded(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            // The last star takes one more character and matching resumes behind it. With "*ab"
            // and "aab", "b" fails against the second "a", so the star takes the first "a" and
            // "ab" fits the rest.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool endsWith(const std::string &text, const char *suffix) {
    std::string s(suffix);
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

bool isDirectory(DIR *dir, const dirent *entry) {
    // Some file systems leave the type unknown, and only then is a stat needed.
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    struct stat st;
    return fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool wildcardMatches(const std::string &pattern, const std::string &name) {
    if (pattern.empty()) return false;
    bool hasDot = name.find('.') != std::string::npos;
    // "*.*" fails on "README" as a glob, but the name has no dot, so "*" is tried and matches.
    if (endsWith(pattern, ".*"))
        return globMatches(pattern, name) || (!hasDot && globMatches(pattern.substr(0, pattern.size() - 2), name));
    if (endsWith(pattern, "."))
        return !hasDot && globMatches(pattern.substr(0, pattern.size() - 1), name);
    return globMatches(pattern, name);
}

int listMatching(const std::string &pattern, std::vector<DirEntry> &entries) {
    entries.clear();
    std::string::size_type slash = pattern.rfind('/');
    // For "/x" the part before the slash is empty, so the root is named outright.
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
    std::string filePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    DIR *dir = opendir(folder.c_str());
    if (!dir) return -errno;
    while (const dirent *entry = readdir(dir)) {
        // readdir also reports "." and "..", and a pattern such as "*" keeps both.
        if (wildcardMatches(filePattern, entry->d_name)) entries.push_back(DirEntry{entry->d_name, isDirectory(dir, entry)});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
    return 0;
}

}  // namespace file
