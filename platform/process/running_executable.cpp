// The running executable itself: its file opened once, at the start, and
// named by that descriptor, so that whatever takes its path afterwards
// is never read in its place.
#include <fcntl.h>
#include <unistd.h>

#include "process.h"

namespace process {

const std::string &runningExecutable() {
    static const std::string path = [] {
        int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        return fd < 0 ? std::string("/proc/self/exe") : "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

}  // namespace process
