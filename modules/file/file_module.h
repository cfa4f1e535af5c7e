// What the files of the File module share: the host API table, the record
// behind each File object and the natives the class tables list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "host/binding.h"
#include "host/builtin.h"
#include "package_format.h"

namespace file_module {

extern const HostApi *api;

using host::defineReadOnly;
using host::EngineBuffer;
using host::toInt32;
using host::utf8Of;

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

void definePos(HostContext *cx, HostValue self, FileRecord &record);

int file_initAFS(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_extract(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

int file_status(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file__put(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_removeLeftovers(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_chmod(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_isPlainFile(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int file_realPath(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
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

// Defines the FileWatch class beside File.
void registerFileWatch(HostContext *cx);

}  // namespace file_module
