// Whether a path names a regular file that is reached through no symbolic
// link, as files served to clients must be.
#pragma once

#include <string>

namespace file {

// True when every component of path is a real folder (no symbolic link)
// and the last one a regular file. A relative path is walked from the
// working folder.
bool isPlainFile(const std::string &path);

}  // namespace file
