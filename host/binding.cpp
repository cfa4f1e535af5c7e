/*
 * Carries values between the engine and the built-in modules: numbers are wrapped to 32 bits,
 * script texts come out as bytes or UTF-8, and results go onto objects as properties. The engine
 * is reached through the table that hostApi() returns. Texts are copied into a std::string before
 * they are returned, so a caller need not mind how long the engine's own copy lasts.
 */
#include "binding.h"

#include <cmath>

#include "builtin.h"
#include "platform/text/text.h"

namespace host {

namespace {

// Reduces into 0..4294967295 first, because casting a double outside the target's range is
// undefined. fmod keeps the sign, so a negative remainder is lifted by 2^32: -1.5 gives -1, then
// 4294967295, which toInt32 turns back into -1.
double wrapped32(double d) {
    if (!std::isfinite(d)) return 0;
    double w = std::fmod(std::trunc(d), 4294967296.0);
    return w < 0 ? w + 4294967296.0 : w;
}

std::u16string wideText(const HostWide *wide) {
    return wide ? std::u16string(reinterpret_cast<const char16_t *>(wide)) : std::u16string();
}

}  // namespace

int32_t toInt32(double d) { return static_cast<int32_t>(static_cast<uint32_t>(wrapped32(d))); }

uint32_t toUint32(double d) { return static_cast<uint32_t>(wrapped32(d)); }

std::string bytesOf(HostContext *cx, HostValue v) {
    size_t length = 0;
    const char *bytes = hostApi()->valueToBytesN(cx, v, &length);
    return std::string(bytes, length);
}

std::string utf8Of(HostContext *cx, HostValue v) { return text::wideToUtf8(wideText(hostApi()->valueToWide(cx, v))); }

std::string utf8Property(HostContext *cx, HostValue obj, const char *name, bool *present) {
    const HostWide *wide = hostApi()->readWideProperty(cx, obj, name, nullptr);
    if (present) *present = wide != nullptr;
    return text::wideToUtf8(wideText(wide));
}

HostValue makeUtf8(HostContext *cx, const std::string &utf8) {
    std::u16string wide = text::utf8ToWide(utf8);
    return hostApi()->makeString(cx, nullptr, reinterpret_cast<const HostWide *>(wide.c_str()));
}

void defineReadOnly(HostContext *cx, HostValue obj, const char *name, HostValue value) {
    hostApi()->JS_DefineProperty(cx, obj, name, value, nullptr, nullptr, HOST_PROP_ENUMERATE | HOST_PROP_READONLY);
}

void defineField(HostContext *cx, HostValue obj, const char *name, HostValue value) {
    hostApi()->JS_DefineProperty(cx, obj, name, value, nullptr, nullptr, HOST_PROP_ENUMERATE);
}

// The class must already be on the global object, since the finished table is attached to it.
void defineErrorNames(HostContext *cx, const char *className, const ErrorName *names, size_t count) {
    const HostApi *api = hostApi();
    HostValue table = api->createObject(cx, HOST_NO_VALUE);
    for (size_t i = 0; i < count; ++i) defineReadOnly(cx, table, names[i].name, api->makeNumber(cx, names[i].code));
    defineReadOnly(cx, api->readProperty(cx, api->JS_GetGlobalObject(cx), className), "error", table);
}

// Size 0 asks for one byte, so that null means refusal and not an empty request. The destructor
// frees through cx, which must outlive the buffer.
EngineBuffer::EngineBuffer(HostContext *cx, size_t size, const char *method)
    : cx_(cx), data_(static_cast<char *>(hostApi()->JS_malloc(cx, size ? size : 1))) {
    if (!data_ && method) hostApi()->JS_ReportError(cx, "%s: out of memory", method);
}

EngineBuffer::~EngineBuffer() {
    if (data_) hostApi()->JS_free(cx_, data_);
}

}  // namespace host
