// Directory listing with the wildcard rules scripts were written against:
// a pattern is a folder, "/" and a file pattern where "*" matches any run
// of characters, "?" one character, a trailing ".*" also matches names
// without an extension and a trailing "." matches the end of the name;
// letters match without regard to case.
#pragma once

#include <string>
#include <vector>

namespace file {

struct DirEntry {
    std::string name;  // UTF-8, as the file system holds it
    bool isDir;        // a real directory; a symbolic link is never one
};

bool wildcardMatches(const std::string &pattern, const std::string &name);

// The entries of the pattern's folder whose names match its file part,
// sorted by name; 0, or -errno when the folder cannot be read.
int listMatching(const std::string &pattern, std::vector<DirEntry> &entries);

}  // namespace file
