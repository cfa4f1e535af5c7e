// Whole-file replacement: the new content goes to a fresh file beside the
// old one and is renamed over it only once every byte is on the disk, so a
// full disk, a crash or a power loss leaves the old file or the new one.
#pragma once

#include <string>
#include <sys/types.h>

namespace fileplatform {

// Replaces path with content, the new file having mode (not the umask's).
// Neither the temporary file nor path is ever followed as a link: a link at
// path is replaced, its target left alone. 0 or -errno; on failure path is
// untouched and the temporary file is gone.
int replaceWholeFile(const std::string &path, const std::string &content, mode_t mode);

}  // namespace fileplatform
