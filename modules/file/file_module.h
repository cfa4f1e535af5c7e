// What the files of the File module share: the host API table, the record
// behind each File object and the natives the class tables list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "host/builtin.h"
#include "package_format.h"

namespace filemodule {

extern const HostApi *api;

struct FileRecord {
    FILE *stream = nullptr;
    int32_t pos = 0;
    int32_t length = 0;
    int64_t mtimeSeconds = 0;
    // Guards the stream position while a package member is read; made by
    // the first initAFS.
    std::unique_ptr<std::mutex> packageMutex;
    std::unique_ptr<PackageIndex> package;
};

// The record of self, or null after reporting "<method>: File not initialized".
FileRecord *recordOf(HostContext *cx, HostValue self, const char *method);

// Enumerable and read-only, as every property the class defines.
void defineReadOnly(HostContext *cx, HostValue obj, const char *name, HostValue value);
void definePos(HostContext *cx, HostValue self, FileRecord &record);

// A number as the engine's 32-bit integer conversion gives it.
int32_t toInt32(double d);

// A script text (path, mode) as the UTF-8 the operating system takes.
std::string utf8Of(HostContext *cx, HostValue v);

// Buffers counted against the engine's budget. An empty one means the
// engine refused; "<method>: out of memory" is then reported when a method
// is named.
class EngineBuffer {
public:
    EngineBuffer(HostContext *cx, size_t size, const char *method);
    ~EngineBuffer();
    EngineBuffer(const EngineBuffer &) = delete;
    EngineBuffer &operator=(const EngineBuffer &) = delete;
    char *data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    HostContext *cx_;
    char *data_;
};

int file_initAFS(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_extract(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

int file_status(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_isPlainFile(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_remove(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_rename(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_setTime(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_createDir(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_changeDir(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_removeDir(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_openDir(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_getCurrentWorkingDir(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

int file_compress(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_uncompress(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_codec(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

}  // namespace filemodule
