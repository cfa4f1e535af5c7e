// The package reader of the File class: initAFS finds the package appended
// to the file and publishes its directory as afs; extract reads one member.
#include <sys/stat.h>
#include <zlib.h>

#include "file_module.h"

namespace file_module {

namespace {

// Strings are passed with their length, so a zero byte inside one does not end it.
HostValue fsdValue(HostContext *cx, const FsdValue &v) {
    switch (v.kind) {
        case FsdValue::String: return api->makeStringN(cx, v.text.data(), v.text.size());
        case FsdValue::Boolean: return host::makeBoolean(cx, v.flag);
        default: return api->makeNumber(cx, v.number);
    }
}

// Each entry's properties as the directory gave them, plus pos.
HostValue directoryObject(HostContext *cx, const PackageIndex &index) {
    HostValue fsd = api->createObject(cx, HOST_NO_VALUE);
    for (size_t i = 0; i < index.entries.size(); ++i) {
        const FsdEntry &entry = index.entries[i];
        HostValue object = api->createObject(cx, HOST_NO_VALUE);
        for (const auto &property : entry.properties)
            host::defineField(cx, object, property.first.c_str(), fsdValue(cx, property.second));
        // members and entries run in step: indexPackage adds one member for each entry, so i names
        // the same item in both.
        defineReadOnly(cx, object, "pos", api->makeNumber(cx, double(index.members[i].pos)));
        host::defineField(cx, fsd, entry.path.c_str(), object);
    }
    return fsd;
}

HostValue packageObject(HostContext *cx, const PackageTrailer &trailer) {
    HostValue afs = api->createObject(cx, HOST_NO_VALUE);
    defineReadOnly(cx, afs, "size", api->makeNumber(cx, trailer.totalSize));
    defineReadOnly(cx, afs, "pos", api->makeNumber(cx, double(trailer.start)));
    return afs;
}

void rewindToStart(HostContext *cx, HostValue self, FileRecord &record) {
    // The search and the directory read have moved the stream. The record follows it back to 0
    // before definePos is given the record.
    fseeko(record.stream, 0, SEEK_SET);
    record.pos = 0;
    definePos(cx, self, record);
}

// Reads and checks the directory; the engine allocates its buffers.
int loadIndex(HostContext *cx, HostValue self, FileRecord &record, const PackageTrailer &trailer, bool &found) {
    EngineBuffer compressed(cx, trailer.compressedDirectory, nullptr);
    EngineBuffer text(cx, trailer.directoryText, nullptr);
    if (!compressed || !text) {
        // Without memory for the buffers afs is still defined, with size and pos from the trailer
        // but no fsd, before the error is raised.
        defineReadOnly(cx, self, "afs", packageObject(cx, trailer));
        api->JS_ReportError(cx, "AFS: cannot allocate memory");
        return 0;
    }
    size_t textLength = 0;
    std::unique_ptr<PackageIndex> index(new PackageIndex());
    {
        HostUnlocked unlocked(api, cx);
        // The order matters: text and textLength hold the directory only once readDirectory has
        // succeeded. This block reads, inflates and parses without making engine values.
        found = readDirectory(record.stream, trailer, compressed.data(), text.data(), textLength) &&
                indexPackage(trailer, std::string(text.data(), textLength), *index);
    }
    // A directory that does not hold together is not a script error: the call goes on with found
    // false, and 0 is kept for a raised error.
    if (!found) return 1;
    HostValue afs = packageObject(cx, trailer);
    defineReadOnly(cx, afs, "fsd", directoryObject(cx, *index));
    defineReadOnly(cx, self, "afs", afs);
    // The record takes the index last, so a failed load leaves a package it already had in place.
    record.package = std::move(index);
    return 1;
}

}  // namespace

// File.initAFS() -> bool: true when the file carries a sound package
int file_initAFS(HostContext *cx, HostValue self, int, const HostValue *, HostValue *rval) {
    FileRecord *record = recordOf(cx, self, "File.initAFS");
    if (!record) return 0;
    *rval = host::makeBoolean(cx, false);
    if (!record->stream) return 1;
    if (!record->packageMutex) record->packageMutex.reset(new std::mutex());
    struct stat st;
    // A failed fstat counts as an empty file, which locatePackage refuses.
    int64_t fileSize = fstat(fileno(record->stream), &st) == 0 ? st.st_size : 0;
    PackageTrailer trailer;
    bool found;
    {
        HostUnlocked unlocked(api, cx);
        found = locatePackage(record->stream, fileSize, trailer);
    }
    // loadIndex can turn found to false, so the result is taken from found only after it.
    if (found && !loadIndex(cx, self, *record, trailer, found)) return 0;
    rewindToStart(cx, self, *record);
    *rval = host::makeBoolean(cx, found);
    return 1;
}

// File.extract(fileName) -> the member's bytes
int file_extract(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    FileRecord *record = recordOf(cx, self, "File.extract");
    if (!record) return 0;
    if (!record->stream) return 1;
    std::string path = host::bytesOf(cx, argv[0]);
    if (!record->package) {
        api->JS_ReportError(cx, "File.extract: no package in '%s'", api->readStringProperty(cx, self, "path", ""));
        return 0;
    }
    const PackageMember *member = record->package->find(path);
    if (!member) {
        api->JS_ReportError(cx, "File.extract: no member '%s' in the package", path.c_str());
        return 0;
    }
    if (member->size < 1) {
        *rval = api->makeStringN(cx, "", 0);
        return 1;
    }
    EngineBuffer compressed(cx, size_t(member->csize), "File.extract");
    EngineBuffer out(cx, size_t(member->size), "File.extract");
    if (!compressed || !out) return 0;
    // Goes in as the room in out and comes back as the number of bytes written.
    uLongf produced = uLongf(member->size);
    int status;
    {
        HostUnlocked unlocked(api, cx);
        size_t got;
        {
            // readAt seeks and then reads on a shared stream: without the lock another extract
            // could move the position in between. Inflating needs no stream, so it runs after the
            // lock is released.
            std::lock_guard<std::mutex> hold(*record->packageMutex);
            got = readAt(record->stream, member->pos, compressed.data(), size_t(member->csize));
        }
        // got, not csize, is the input length: after a short read zlib sees only bytes that came
        // from the file.
        status = uncompress(reinterpret_cast<Bytef *>(out.data()), &produced,
                            reinterpret_cast<const Bytef *>(compressed.data()), got);
    }
    // A damaged member does not fail the call: it is reported, and the script still gets produced
    // bytes.
    if (status != Z_OK) host::printReport(cx, "File.extract: member '%s' is damaged (%s)", path.c_str(), zError(status));
    *rval = api->makeStringN(cx, out.data(), produced);
    return 1;
}

}  // namespace file_module
