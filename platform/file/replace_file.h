// Whole-file writes that a reader never sees half done: the new content goes
// to a fresh file beside the target, reaches the disk, and replaces the
// target in one rename.
#pragma once

#include <string>
#include <sys/types.h>

namespace fileplatform {

// 0 or -errno; on failure the target is unchanged and no temporary is left.
int replaceFile(const std::string &path, const std::string &content, mode_t mode);

}  // namespace fileplatform
