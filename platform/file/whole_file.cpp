#include "whole_file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace file {

namespace {

// mkostemp's six characters.
const size_t kSuffixLength = 6;

std::string folderOf(const std::string &path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) { return path.substr(path.rfind('/') + 1); }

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

int lock(int fd, int operation) {
    while (flock(fd, operation) != 0)
        if (errno != EINTR) return -errno;
    return 0;
}

// A fresh temporary file beside path, locked until its writer closes it.
// A removal of leftovers may have taken the name between its creation and
// the lock: then the file has no name any more and another is made.
int createTemporary(const std::string &path, std::vector<char> *name) {
    for (;;) {
        std::string pattern = path + ".XXXXXX";
        name->assign(pattern.begin(), pattern.end());
        name->push_back('\0');
        // mkostemp creates with O_EXCL: a name planted meanwhile fails, never opens.
        int fd = mkostemp(name->data(), O_CLOEXEC);
        if (fd < 0) return -errno;
        struct stat st;
        int rc = lock(fd, LOCK_EX);
        if (rc == 0 && fstat(fd, &st) != 0) rc = -errno;
        if (rc == 0 && st.st_nlink > 0) return fd;
        close(fd);
        if (rc != 0) {
            unlink(name->data());
            return rc;
        }
    }
}

void syncFolder(const std::string &path) {
    int folder = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    fsync(folder);
    close(folder);
}

bool isSuffixCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isTemporaryName(const std::string &name, const std::string &target) {
    if (name.size() != target.size() + 1 + kSuffixLength || name.compare(0, target.size(), target) != 0 ||
        name[target.size()] != '.')
        return false;
    for (size_t i = target.size() + 1; i < name.size(); ++i)
        if (!isSuffixCharacter(name[i])) return false;
    return true;
}

// A regular file that no writer holds locked is one whose writer died; the
// name is removed only while it still names the file that was locked.
bool removeAbandoned(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held, named;
    bool removed = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && lock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
                   unlink(path.c_str()) == 0;
    close(fd);
    return removed;
}

}  // namespace

int replaceWholeFile(const std::string &path, const std::string &content, mode_t mode) {
    std::vector<char> temporary;
    int fd = createTemporary(path, &temporary);
    if (fd < 0) return fd;
    int rc = writeTemporary(fd, content, mode);
    if (rc == 0 && rename(temporary.data(), path.c_str()) != 0) rc = -errno;
    // Closed only now: the lock keeps the file from a removal of leftovers
    // until it bears its final name. Its data reached the disk at fsync.
    close(fd);
    if (rc != 0) {
        unlink(temporary.data());
        return rc;
    }
    syncFolder(path);
    return 0;
}

int removeLeftovers(const std::string &path, int *removed) {
    std::string folder = folderOf(path), target = nameOf(path);
    *removed = 0;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return -errno;
    while (dirent *entry = readdir(dir))
        if (isTemporaryName(entry->d_name, target) && removeAbandoned(folder + "/" + entry->d_name)) ++*removed;
    closedir(dir);
    return 0;
}

}  // namespace file
