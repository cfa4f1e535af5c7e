// The File class: one C stream per object, contents as byte strings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_module.h"

namespace file_module {

const HostApi *api;

FileRecord *recordOf(HostContext *cx, HostValue self, const char *method) {
    FileRecord *record = static_cast<FileRecord *>(api->JS_GetPrivate(cx, self));
    if (!record) api->JS_ReportError(cx, "%s: File not initialized", method);
    return record;
}

void definePos(HostContext *cx, HostValue self, FileRecord &record) {
    defineReadOnly(cx, self, "pos", api->makeNumber(cx, record.pos));
}

namespace {

// Positions and lengths are 32-bit in the script's model of a file.
int32_t streamPosition(FILE *stream) { return static_cast<int32_t>(ftello(stream)); }

void closeStream(FileRecord &record) {
    if (record.stream) std::fclose(record.stream);
    record.stream = nullptr;
}

// The open(2) flags of an fopen mode.
int openFlags(const std::string &mode) {
    bool update = mode.find('+') != std::string::npos;
    switch (mode[0]) {
    case 'w': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return update ? O_RDWR : O_RDONLY;
    }
}

// The mode as fopen takes it, close-on-exec, and "n" for no link at the
// last component (a log that root writes in a folder that others can
// write to is never redirected). Only regular files open: a pipe or a
// device put in a file's place never blocks the process at the open.
FILE *openStream(const std::string &path, std::string mode, struct stat &st) {
    size_t noLink = mode.find('n');
    if (noLink != std::string::npos) mode.erase(noLink, 1);
    if (mode.empty()) return nullptr;
    int flags = openFlags(mode) | O_NONBLOCK | O_CLOEXEC | (noLink != std::string::npos ? O_NOFOLLOW : 0);
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    FILE *stream = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        stream = fdopen(fd, mode.c_str());
    if (!stream) close(fd);
    return stream;
}

bool openRecord(HostContext *cx, HostValue self, FileRecord &record, HostValue path, HostValue mode) {
    defineReadOnly(cx, self, "path", path);
    defineReadOnly(cx, self, "mode", mode);
    closeStream(record);
    record.length = 0;
    record.mtimeSeconds = 0;
    struct stat st;
    record.stream = openStream(utf8Of(cx, path), utf8Of(cx, mode), st);
    if (record.stream) {
        record.length = static_cast<int32_t>(st.st_size);
        record.mtimeSeconds = st.st_mtime;
    }
    record.pos = 0;
    defineReadOnly(cx, self, "length", api->makeNumber(cx, record.length));
    defineReadOnly(cx, self, "time", api->makeNumber(cx, double(record.mtimeSeconds) * 1000));
    definePos(cx, self, record);
    return record.stream != nullptr;
}

// new File([path, mode])
int file_construct(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *) {
    FileRecord *record = new FileRecord();
    if (!api->JS_SetPrivate(cx, self, record)) {
        delete record;  // called without new: nothing to attach it to
        return 1;
    }
    if (argc == 2) openRecord(cx, self, *record, argv[0], argv[1]);
    return 1;
}

// File.open(path, mode) -> bool
int file_open(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    FileRecord *record = recordOf(cx, self, "File.open");
    if (!record) return 0;
    *rval = host::makeBoolean(cx, openRecord(cx, self, *record, argv[0], argv[1]));
    return 1;
}

// File.close()
int file_close(HostContext *cx, HostValue self, int, const HostValue *, HostValue *) {
    FileRecord *record = recordOf(cx, self, "File.close");
    if (!record) return 0;
    closeStream(*record);
    return 1;
}

// File.read([count]) -> bytes; the whole length taken at open by default
int file_read(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval) {
    FileRecord *record = recordOf(cx, self, "File.read");
    if (!record) return 0;
    if (!record->stream) return 1;
    int32_t count = record->length;
    if (argc > 0 && !host::isUndefined(cx, argv[0])) count = toInt32(api->valueToNumber(cx, argv[0]));
    if (count < 0) count = 0;
    EngineBuffer buffer(cx, size_t(count) + 1, "File.read");
    if (!buffer) return 0;
    size_t got;
    {
        HostUnlocked unlocked(api, cx);
        got = std::fread(buffer.data(), 1, size_t(count), record->stream);
        buffer.data()[got] = '\0';
    }
    *rval = api->makeStringN(cx, buffer.data(), got);
    record->pos = streamPosition(record->stream);
    definePos(cx, self, *record);
    return 1;
}

// File.write(content) -> number of bytes written
int file_write(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    FileRecord *record = recordOf(cx, self, "File.write");
    if (!record) return 0;
    if (!record->stream) return 1;
    size_t length = 0;
    const char *bytes = api->valueToBytesN(cx, argv[0], &length);
    size_t written = std::fwrite(bytes, 1, length, record->stream);
    *rval = api->makeNumber(cx, double(written));
    record->pos = streamPosition(record->stream);
    definePos(cx, self, *record);
    return 1;
}

// File.seek(pos): from the start, or before the end when negative
int file_seek(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    FileRecord *record = recordOf(cx, self, "File.seek");
    if (!record) return 0;
    if (!record->stream) return 1;
    int32_t pos = toInt32(api->valueToNumber(cx, argv[0]));
    fseeko(record->stream, pos, pos >= 0 ? SEEK_SET : SEEK_END);
    record->pos = streamPosition(record->stream);
    definePos(cx, self, *record);
    return 1;
}

// May run on any thread: closes, and frees the package mutex only when no
// one holds it (a held mutex is left behind rather than destroyed).
void file_finalize(HostContext *cx, HostValue self) {
    FileRecord *record = static_cast<FileRecord *>(api->JS_GetPrivate(cx, self));
    if (!record) return;
    closeStream(*record);
    if (record->packageMutex) {
        if (record->packageMutex->try_lock()) record->packageMutex->unlock();
        else (void)record->packageMutex.release();
    }
    delete record;
    api->JS_SetPrivate(cx, self, nullptr);
}

const HostFunctionSpec kFileMethods[] = {
    {"open", file_open, 2, 2, "File.open(<path>, <mode>)"},
    {"close", file_close, 0, 0, "File.close()"},
    {"read", file_read, 1, 0, "File.read([size])"},
    {"write", file_write, 1, 1, "File.write(<content>)"},
    {"seek", file_seek, 1, 1, "File.seek(<pos>)"},
    // the package appended to the file
    {"initAFS", file_initAFS, 0, 0, "File.initAFS()"},
    {"extract", file_extract, 0, 1, "File.extract(<fileName>)"},
    {nullptr, nullptr, 0, 0, nullptr},
};

const HostFunctionSpec kFileStatics[] = {
    {"status", file_status, 1, 1, "File.status(<path>)"},
    {"chmod", file_chmod, 2, 2, "File.chmod(<path>, <mode>)"},
    {"_put", file__put, 3, 2, "File._put(<path>, <content>, [mode])"},
    {"removeLeftovers", file_removeLeftovers, 1, 1, "File.removeLeftovers(<path>)"},
    {"isPlainFile", file_isPlainFile, 1, 1, "File.isPlainFile(<path>)"},
    {"realPath", file_realPath, 1, 1, "File.realPath(<path>)"},
    {"remove", file_remove, 1, 1, "File.remove(<path>)"},
    {"rename", file_rename, 2, 2, "File.rename(<path>, <new path>)"},
    {"setTime", file_setTime, 2, 2, "File.setTime(<path>, <time>)"},
    {"createDir", file_createDir, 1, 1, "File.createDir(<path>)"},
    {"changeDir", file_changeDir, 1, 1, "File.changeDir(<path>)"},
    {"removeDir", file_removeDir, 1, 1, "File.removeDir(<path>)"},
    {"openDir", file_openDir, 1, 1, "File.openDir(<path>)"},
    {"getCurrentWorkingDir", file_getCurrentWorkingDir, 0, 0, "File.getCurrentWorkingDir()"},
    // byte-level primitives
    {"compress", file_compress, 1, 1, "File.compress(<content>)"},
    {"uncompress", file_uncompress, 1, 2, "File.uncompress(<content>, <result size>)"},
    {"codec", file_codec, 3, 2, "File.codec(mode, in, [password])"},
    {nullptr, nullptr, 0, 0, nullptr},
};

}  // namespace

}  // namespace file_module

void registerFile(HostContext *cx, const HostApi *hostApi) {
    using namespace file_module;
    api = hostApi;
    api->defineClass(cx, "File", file_construct, 0, nullptr, kFileMethods, nullptr, kFileStatics, file_finalize);
    registerFileWatch(cx);
}
