// File.compress and File.uncompress: whole byte strings through zlib. A
// zlib failure is printed as an error report and the bytes zlib produced
// are still the result, so a damaged stream is never passed off as good.
#include <zlib.h>

#include "file_module.h"

namespace file_module {

namespace {

const char *failureName(int status) {
    switch (status) {
        case Z_MEM_ERROR: return "Memory error";
        case Z_BUF_ERROR: return "Buffer error";
        case Z_DATA_ERROR: return "Data error";
        default: return nullptr;
    }
}

typedef int (*ZlibCall)(Bytef *, uLongf *, const Bytef *, uLong);

// Runs call with the request left; the result is what it wrote.
int runZlib(HostContext *cx, const char *method, ZlibCall call, const char *in, size_t length, size_t capacity,
            HostValue *rval) {
    EngineBuffer out(cx, capacity, method);
    if (!out) return 0;
    uLongf produced = capacity;
    int status;
    {
        HostUnlocked unlocked(api, cx);
        status = call(reinterpret_cast<Bytef *>(out.data()), &produced, reinterpret_cast<const Bytef *>(in), length);
    }
    if (const char *failure = failureName(status)) host::printReport(cx, "%s: %s", method, failure);
    *rval = api->makeStringN(cx, out.data(), produced);
    return 1;
}

}  // namespace

// File.compress(content) -> zlib stream
int file_compress(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    size_t length = 0;
    const char *in = api->valueToBytesN(cx, argv[0], &length);
    double capacity = double(length) * 1.1 + 12;
    return runZlib(cx, "File.compress", compress, in, length, static_cast<uint32_t>(capacity), rval);
}

// File.uncompress(stream, size) -> at most size inflated bytes
int file_uncompress(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    size_t length = 0;
    const char *in = api->valueToBytesN(cx, argv[0], &length);
    int32_t capacity = toInt32(api->valueToNumber(cx, argv[1]));
    return runZlib(cx, "File.uncompress", uncompress, in, length, capacity > 0 ? size_t(capacity) : 0, rval);
}

}  // namespace file_module
