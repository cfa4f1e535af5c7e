// The File class's static functions on paths and directories. Failures of
// the operating system are results (false, an empty list), never errors.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

#include "file_module.h"
#include "platform/file/dir_list.h"
#include "platform/file/whole_file.h"

#include "platform/file/plain_path.h"
#include "platform/text/text.h"

namespace file_module {

namespace {

HostValue entryObject(HostContext *cx, HostValue name, bool isDir) {
    HostValue entry = api->createObject(cx, HOST_NO_VALUE);
    defineReadOnly(cx, entry, "name", name);
    defineReadOnly(cx, entry, "type", api->makeString(cx, isDir ? "dir" : "file", nullptr));
    return entry;
}

int booleanResult(HostContext *cx, HostValue *rval, bool ok) {
    *rval = host::makeBoolean(cx, ok);
    return 1;
}

}  // namespace

// File.status(path [, noFollow]) -> {size, time, type, owner, mode, regular}
// or false; owner and mode (permission bits) are those of what a link points
// at, so that trust checks need no program of the system. With noFollow a
// link is described itself: type "link" and its text as target.
int file_status(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    std::string path = utf8Of(cx, argv[0]);
    bool noFollow = argc > 1 && !host::isUndefined(cx, argv[1]) && api->valueToNumber(cx, argv[1]) != 0;
    struct stat st;
    if ((noFollow ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) != 0) return booleanResult(cx, rval, false);
    const char *type = S_ISDIR(st.st_mode) ? "dir" : S_ISLNK(st.st_mode) ? "link" : "file";
    HostValue status = api->createObject(cx, HOST_NO_VALUE);
    defineReadOnly(cx, status, "size", api->makeNumber(cx, static_cast<int32_t>(st.st_size)));
    defineReadOnly(cx, status, "time", api->makeNumber(cx, double(st.st_mtime) * 1000));
    defineReadOnly(cx, status, "type", api->makeString(cx, type, nullptr));
    defineReadOnly(cx, status, "owner", api->makeNumber(cx, st.st_uid));
    defineReadOnly(cx, status, "mode", api->makeNumber(cx, st.st_mode & 07777));
    // A pipe, socket or device is a "file" that no File object opens.
    defineReadOnly(cx, status, "regular", host::makeBoolean(cx, S_ISREG(st.st_mode)));
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length >= 0 && size_t(length) < target.size())
            defineReadOnly(cx, status, "target", host::makeUtf8(cx, std::string(target.data(), size_t(length))));
    }
    *rval = status;
    return 1;
}

// File.chmod(path, mode) -> bool; a link is refused rather than followed,
// so a link planted in place of the file cannot redirect the change
int file_chmod(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string path = utf8Of(cx, argv[0]);
    mode_t mode = static_cast<mode_t>(host::toUint32(api->valueToNumber(cx, argv[1])) & 07777);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool changed = fd >= 0 && fchmod(fd, mode) == 0;
    if (fd >= 0) close(fd);
    return booleanResult(cx, rval, changed);
}

// File.isPlainFile(path) -> bool: a regular file reached through no link
int file_isPlainFile(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string path = host::bytesOf(cx, argv[0]);
    bool plain = path.find('\0') == std::string::npos && file::isPlainFile(utf8Of(cx, argv[0]));
    return booleanResult(cx, rval, plain);
}

// File.realPath(path) -> the path with every link and "." or ".." resolved, or
// false when it does not exist; equal to an absolute path only when no
// component of it is a link
int file_realPath(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    char *real = realpath(utf8Of(cx, argv[0]).c_str(), nullptr);
    if (!real) return booleanResult(cx, rval, false);
    *rval = host::makeUtf8(cx, real);
    free(real);
    return 1;
}

// File.remove(path) -> bool; a link is removed, never what it points at
int file_remove(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    return booleanResult(cx, rval, unlink(utf8Of(cx, argv[0]).c_str()) == 0);
}

namespace {

void syncPath(const std::string &path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::string folderOf(const std::string &path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// File.rename(from, to) -> bool; replaces to in one step, links not followed
// (a file written whole goes through File.put). The data reaches the disk
// before the name changes, so a power loss leaves the old or new file.
int file_rename(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string from = utf8Of(cx, argv[0]);
    std::string to = utf8Of(cx, argv[1]);
    bool renamed;
    {
        HostUnlocked unlocked(api, cx);
        syncPath(from, O_RDONLY);
        renamed = rename(from.c_str(), to.c_str()) == 0;
        if (renamed) syncPath(folderOf(to), O_RDONLY | O_DIRECTORY);
    }
    return booleanResult(cx, rval, renamed);
}

// File._put(path, content [, mode]) -> 0, or the errno of the step that
// failed; the whole content replaces the file or nothing changes (File.put
// wraps it). The mode defaults to 0644, whatever the umask.
int file__put(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    std::string path = utf8Of(cx, argv[0]);
    std::string content = host::bytesOf(cx, argv[1]);
    mode_t mode = argc > 2 && !host::isUndefined(cx, argv[2])
                      ? static_cast<mode_t>(host::toUint32(api->valueToNumber(cx, argv[2])) & 07777)
                      : 0644;
    int rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = file::replaceWholeFile(path, content, mode);
    }
    *rval = api->makeNumber(cx, -rc);
    return 1;
}

// File.removeLeftovers(path) -> the count of temporary files removed that
// an interrupted File.put of path left beside it (-1: no folder to read)
int file_removeLeftovers(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string path = utf8Of(cx, argv[0]);
    int removed, rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = file::removeLeftovers(path, &removed);
    }
    *rval = api->makeNumber(cx, rc < 0 ? -1 : removed);
    return 1;
}

// File.setTime(path, ms) -> bool; access and modification time, whole seconds
int file_setTime(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string path = utf8Of(cx, argv[0]);
    double seconds = std::floor(api->valueToNumber(cx, argv[1]) / 1000);
    if (!std::isfinite(seconds)) return booleanResult(cx, rval, false);
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_usec = times[1].tv_usec = 0;
    return booleanResult(cx, rval, utimes(path.c_str(), times) == 0);
}

// File.createDir(path) -> bool; one level
int file_createDir(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    return booleanResult(cx, rval, mkdir(utf8Of(cx, argv[0]).c_str(), 0777) == 0);
}

// File.changeDir(path) -> bool
int file_changeDir(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    return booleanResult(cx, rval, chdir(utf8Of(cx, argv[0]).c_str()) == 0);
}

// File.removeDir(path) -> bool; an empty directory only
int file_removeDir(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    return booleanResult(cx, rval, rmdir(utf8Of(cx, argv[0]).c_str()) == 0);
}

// File.openDir(pattern) -> [{name, type}], empty when nothing matches
int file_openDir(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::vector<file::DirEntry> entries;
    file::listMatching(utf8Of(cx, argv[0]), entries);
    HostValue list = api->JS_NewArrayObject(cx, 0, nullptr);
    for (size_t i = 0; i < entries.size(); ++i) {
        HostValue entry = entryObject(cx, host::makeUtf8(cx, entries[i].name), entries[i].isDir);
        api->JS_SetElement(cx, list, static_cast<unsigned>(i), entry);
    }
    *rval = list;
    return 1;
}

// File.getCurrentWorkingDir() -> text
int file_getCurrentWorkingDir(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    std::vector<char> buffer(256);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return 1;
        buffer.resize(buffer.size() * 2);
    }
    *rval = host::makeUtf8(cx, buffer.data());
    return 1;
}

}  // namespace file_module
