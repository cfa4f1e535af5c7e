#include "whole_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fileplatform {

namespace {

std::string folderOf(const std::string &path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// write(2) may take less than asked (a signal, a nearly full disk).
int writeAll(int fd, const std::string &content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) return -ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int writeTemporary(int fd, const std::string &content, mode_t mode) {
    if (fchmod(fd, mode) != 0) return -errno;
    int rc = writeAll(fd, content);
    if (rc == 0 && fsync(fd) != 0) rc = -errno;
    return rc;
}

}  // namespace

int replaceWholeFile(const std::string &path, const std::string &content, mode_t mode) {
    std::string name = path + ".XXXXXX";
    std::vector<char> temporary(name.begin(), name.end());
    temporary.push_back('\0');
    // mkostemp creates with O_EXCL: a name planted meanwhile fails, never opens.
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -errno;
    int rc = writeTemporary(fd, content, mode);
    if (close(fd) != 0 && rc == 0) rc = -errno;
    if (rc == 0 && rename(temporary.data(), path.c_str()) != 0) rc = -errno;
    if (rc != 0) {
        unlink(temporary.data());
        return rc;
    }
    int folder = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return 0;
}

}  // namespace fileplatform
