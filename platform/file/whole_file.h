// Whole-file replacement: the new content goes to a fresh file beside the
// old one and is renamed over it only once every byte is on the disk, so a
// full disk, a crash or a power loss leaves the old file or the new one.
// Every file the system writes whole goes through here.
#pragma once

#include <string>
#include <sys/types.h>

namespace file {

// Replaces path with content, the new file having mode (not the umask's).
// Neither the temporary file ("<path>.XXXXXX") nor path is ever followed as
// a link: a link at path is replaced, its target left alone. 0 or -errno;
// on failure path is untouched and the temporary file is gone.
int replaceWholeFile(const std::string &path, const std::string &content, mode_t mode);

// Removes the temporary files beside path that a writer killed in the
// middle left behind; one that a live writer still holds is kept. 0 with
// *removed counting them, or -errno when the folder cannot be read.
int removeLeftovers(const std::string &path, int *removed);

}  // namespace file
