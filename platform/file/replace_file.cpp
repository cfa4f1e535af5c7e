/*
 * Carries one result code through mode, write, flush, close and rename, so that the first failure
 * skips the later steps and is what the caller gets.
 */
#include "replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileplatform {

int replaceFile(const std::string &path, const std::string &content, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return -errno;
    int rc = fchmod(fd, mode) == 0 ? 0 : -errno;
    for (size_t done = 0; rc == 0 && done < content.size();) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        // An interrupted write leaves rc and done alone, so the loop repeats it; a short one
        // continues from done.
        if (n < 0 && errno != EINTR) rc = -errno;
        if (n > 0) done += static_cast<size_t>(n);
    }
    if (rc == 0 && fsync(fd) != 0) rc = -errno;
    if (close(fd) != 0 && rc == 0) rc = -errno;
    if (rc == 0 && rename(temporary.c_str(), path.c_str()) != 0) rc = -errno;
    if (rc != 0) unlink(temporary.c_str());
    return rc;
}

}  // namespace fileplatform
