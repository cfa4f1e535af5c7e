// The File class's static functions on paths and directories. Failures of
// the operating system are results (false, an empty list), never errors.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

#include "file_module.h"
#include "platform/file/dir_list.h"

namespace filemodule {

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

// File.status(path) -> {size, time, type} or false
int file_status(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    struct stat st;
    if (stat(utf8Of(cx, argv[0]).c_str(), &st) != 0) return booleanResult(cx, rval, false);
    HostValue status = api->createObject(cx, HOST_NO_VALUE);
    defineReadOnly(cx, status, "size", api->makeNumber(cx, static_cast<int32_t>(st.st_size)));
    defineReadOnly(cx, status, "time", api->makeNumber(cx, double(st.st_mtime) * 1000));
    defineReadOnly(cx, status, "type", api->makeString(cx, S_ISDIR(st.st_mode) ? "dir" : "file", nullptr));
    *rval = status;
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

// File.rename(from, to) -> bool; replaces to in one step, links not followed,
// so whole-file writes can go through a temporary file. The data reaches the
// disk before the name changes, so a power loss leaves the old or new file.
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
    std::vector<fileplatform::DirEntry> entries;
    fileplatform::listMatching(utf8Of(cx, argv[0]), entries);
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

}  // namespace filemodule
