// The slots of the host API table over the engine.
#include <cstdarg>
#include <cstring>

#include "builtin.h"
#include "engine.h"
#include "engine_string.h"
#include "error_report.h"
#include "evaluate.h"
#include "natives.h"

namespace host {

namespace {

// Runs f (which pushes exactly one value) so that an engine error cannot
// unwind through a module's frames: the error is kept for the running
// native to hand back, and undefined takes the result's place.
template <class F>
bool guarded(duk_context *ctx, F f) {
    duk_require_stack(ctx, 4);
    // duk_safe_call opens no new stack frame, so the slots an f has captured mean the same inside
    // it. It takes no arguments and leaves exactly one value, which is f's result or the error.
    duk_int_t rc = duk_safe_call(
        ctx, [](duk_context *c, void *u) -> duk_ret_t {
            (*static_cast<F *>(u))(c);
            return 1;
        },
        &f, 0, 1);
    if (rc == DUK_EXEC_SUCCESS) return true;
    recordPendingError(ctx, -1);
    // Callers take the top of the stack as the result whether f succeeded or not, so a value has
    // to be there.
    duk_push_undefined(ctx);
    return false;
}

NativeFrame &frameOf(duk_context *ctx) { return contextState(ctx).frame(); }

// A name with a byte of 0x80 or more has to be widened before it can serve as a key; isAscii tells
// when this copy can be spared.
std::string engineKey(const char *name) { return bytesToEngine(name, std::strlen(name)); }

bool isAscii(const char *name) {
    for (; *name; ++name)
        if (static_cast<unsigned char>(*name) >= 0x80) return false;
    return true;
}

// The value's string form in the engine's own encoding; pushes nothing.
std::string internalString(duk_context *ctx, HostValue v) {
    duk_size_t n = 0;
    if (duk_is_string(ctx, v)) {
        const char *s = duk_get_lstring(ctx, v, &n);
        return std::string(s, n);
    }
    std::string out;
    // duk_to_string replaces the value in its slot, so it works on a duplicate and the caller's
    // value keeps its type. An object's own toString may run here; if it throws, the result is an
    // empty string and the error stays pending.
    if (guarded(ctx, [v](duk_context *c) { duk_dup(c, v); duk_to_string(c, -1); })) {
        const char *s = duk_get_lstring(ctx, -1, &n);
        out.assign(s, n);
    }
    duk_pop(ctx);
    return out;
}

// Gives a byte copy that lives as long as the current frame keeps it. The frame is looked up after
// the conversion, because that can run script code and, through it, other natives.
const std::string &bytesCopy(duk_context *ctx, HostValue v) {
    std::string internal = internalString(ctx, v);
    NativeFrame &frame = frameOf(ctx);
    // Pointers from earlier calls are still in the native's hands, so the container must not move
    // its elements when one is added.
    frame.bytes.push_front(engineToBytes(internal.data(), internal.size()));
    return frame.bytes.front();
}

const std::u16string &wideCopy(duk_context *ctx, HostValue v) {
    std::string internal = internalString(ctx, v);
    NativeFrame &frame = frameOf(ctx);
    frame.wides.push_front(engineToWide(internal.data(), internal.size()));
    return frame.wides.front();
}

HostValue pushInternal(duk_context *ctx, const std::string &internal) {
    guarded(ctx, [&internal](duk_context *c) { duk_push_lstring(c, internal.data(), internal.size()); });
    return duk_get_top_index(ctx);
}

// Reads back what api_pointerToValue wrote, lowest byte first: 10 20 followed by six zero bytes
// gives 0x2010. Fewer than 8 bytes give null, and bytes after the eighth are ignored.
void *pointerFrom(const std::string &bytes) {
    if (bytes.size() < 8) return nullptr;
    uintptr_t p = 0;
    for (int i = 7; i >= 0; --i) p = (p << 8) | static_cast<unsigned char>(bytes[i]);
    return reinterpret_cast<void *>(p);
}

size_t wideLength(const HostWide *wide) {
    size_t n = 0;
    while (wide[n]) ++n;
    return n;
}

// --- the slots -------------------------------------------------------------

HostValue api_readProperty(HostContext *cx, HostValue obj, const char *name) {
    duk_context *ctx = duk(cx);
    if (!duk_is_object(ctx, obj)) {
        duk_require_stack(ctx, 1);
        duk_push_undefined(ctx);
    } else {
        // Natives name their properties in ASCII, which is its own engine form.
        std::string converted;
        // The converted key is owned by the string declared above, outside the if, so that it
        // outlives the guarded read.
        const char *key = name;
        if (!isAscii(name)) key = (converted = engineKey(name)).c_str();
        guarded(ctx, [obj, key](duk_context *c) { duk_get_prop_string(c, obj, key); });
    }
    return duk_get_top_index(ctx);
}

const char *api_valueToBytes(HostContext *cx, HostValue v) { return bytesCopy(duk(cx), v).c_str(); }

const HostWide *api_valueToWide(HostContext *cx, HostValue v) {
    return reinterpret_cast<const HostWide *>(wideCopy(duk(cx), v).c_str());
}

// The byte count comes from the copy itself: the engine's character count
// and the UTF-16 length both differ from it above U+FFFF.
const char *api_valueToBytesN(HostContext *cx, HostValue v, size_t *length) {
    const std::string &bytes = bytesCopy(duk(cx), v);
    if (length) *length = bytes.size();
    return bytes.c_str();
}

// Counts on the same conversion api_valueToWide uses, so the two agree: U+1F600 counts as 2.
size_t api_valueLength(HostContext *cx, HostValue v) {
    std::string internal = internalString(duk(cx), v);
    return engineToWide(internal.data(), internal.size()).size();
}

// A number is returned directly, with no conversion and no push. A conversion that throws gives 0
// and leaves its error pending.
double api_valueToNumber(HostContext *cx, HostValue v) {
    duk_context *ctx = duk(cx);
    if (duk_is_number(ctx, v)) return duk_get_number(ctx, v);
    double d = 0;
    if (guarded(ctx, [v](duk_context *c) { duk_push_number(c, duk_to_number(c, v)); })) d = duk_get_number(ctx, -1);
    duk_pop(ctx);
    return d;
}

void *api_valueToPointer(HostContext *cx, HostValue v) { return pointerFrom(bytesCopy(duk(cx), v)); }

// The default stands in for undefined only, which covers a missing property, an obj that is no
// object and a getter that threw. A null property is converted and gives 0. The value read stays
// on the stack.
double api_readNumberProperty(HostContext *cx, HostValue obj, const char *name, double def) {
    HostValue v = api_readProperty(cx, obj, name);
    return duk_is_undefined(duk(cx), v) ? def : api_valueToNumber(cx, v);
}

// A property that is present but shorter than 8 bytes gives null, not the default.
void *api_readPointerProperty(HostContext *cx, HostValue obj, const char *name, void *def) {
    HostValue v = api_readProperty(cx, obj, name);
    return duk_is_undefined(duk(cx), v) ? def : api_valueToPointer(cx, v);
}

// The default comes back as the very pointer passed in, while a property's text is a copy held by
// the frame. A null property gives the text "null".
const char *api_readStringProperty(HostContext *cx, HostValue obj, const char *name, const char *def) {
    HostValue v = api_readProperty(cx, obj, name);
    return duk_is_undefined(duk(cx), v) ? def : api_valueToBytes(cx, v);
}

const HostWide *api_readWideProperty(HostContext *cx, HostValue obj, const char *name, const HostWide *def) {
    HostValue v = api_readProperty(cx, obj, name);
    return duk_is_undefined(duk(cx), v) ? def : api_valueToWide(cx, v);
}

// Bytes win when both texts are given, and with neither the result is undefined. Both forms end at
// their first zero, so text with zeros inside has to go through api_makeStringN.
HostValue api_makeString(HostContext *cx, const char *bytes, const HostWide *wide) {
    duk_context *ctx = duk(cx);
    if (bytes) return pushInternal(ctx, bytesToEngine(bytes, std::strlen(bytes)));
    if (wide) {
        std::u16string text(reinterpret_cast<const char16_t *>(wide), wideLength(wide));
        return pushInternal(ctx, wideToEngine(text));
    }
    duk_require_stack(ctx, 1);
    duk_push_undefined(ctx);
    return duk_get_top_index(ctx);
}

HostValue api_makeStringN(HostContext *cx, const char *bytes, size_t length) {
    // Null bytes make an empty string, whatever length says.
    return pushInternal(duk(cx), bytesToEngine(bytes ? bytes : "", bytes ? length : 0));
}

HostValue api_makeNumber(HostContext *cx, double d) {
    duk_context *ctx = duk(cx);
    duk_require_stack(ctx, 1);
    duk_push_number(ctx, d);
    return duk_get_top_index(ctx);
}

// Packs the address into an 8-character string, lowest byte first, for pointerFrom to read back.
// The length is passed along because most addresses hold zero bytes.
HostValue api_pointerToValue(HostContext *cx, const void *p) {
    char bytes[8];
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    for (int i = 0; i < 8; ++i, v >>= 8) bytes[i] = static_cast<char>(v & 0xFF);
    return api_makeStringN(cx, bytes, 8);
}

// A null context means the main one, and null texts count as empty. The completion value or the
// error stays on the stack even when the caller passes no result pointer.
int api_evaluateScript(HostContext *cx, const char *fileName, const char *source, HostValue *result) {
    duk_context *ctx = cx ? duk(cx) : mainContext();
    HostValue slot;
    bool ok = evaluate(ctx, fileName ? fileName : "", source ? source : "", &slot);
    if (result) *result = slot;
    return ok;
}

// Returns a list of slots ended by HOST_NO_VALUE, to be released with api_free. With the collected
// array in slot 3, the object {a: 5, b: 7} gives 4, 5, -1. Null means that obj is no object, that
// a read threw or that memory ran out.
HostValue *api_propertyValues(HostContext *cx, HostValue obj) {
    duk_context *ctx = duk(cx);
    if (!duk_is_object(ctx, obj)) return nullptr;
    // Getters may throw while the values are read, so they are first gathered in an array under
    // guard; the pushes after it read only from that array.
    bool ok = guarded(ctx, [obj](duk_context *c) {
        duk_push_array(c);
        duk_enum(c, obj, DUK_ENUM_OWN_PROPERTIES_ONLY);
        for (duk_uarridx_t i = 0; duk_next(c, -1, 1); ++i) {
            // The stack holds the array, the enumerator, the key and the value here, which puts
            // the array at -4. The store takes the value, and the pop below takes the key.
            duk_put_prop_index(c, -4, i);
            duk_pop(c);
        }
        duk_pop(c);
    });
    if (!ok) return nullptr;
    HostValue list = duk_get_top_index(ctx);
    duk_size_t count = duk_get_length(ctx, list);
    // Each value gets a slot of its own, so the room needed grows with the object and must be
    // asked for before the loop.
    duk_require_stack(ctx, static_cast<duk_idx_t>(count) + 1);
    HostValue *values = static_cast<HostValue *>(duk_alloc(ctx, (count + 1) * sizeof(HostValue)));
    if (!values) return nullptr;
    for (duk_size_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, list, static_cast<duk_uarridx_t>(i));
        values[i] = duk_get_top_index(ctx);
    }
    values[count] = HOST_NO_VALUE;
    return values;
}

HostValue api_defineClass(HostContext *cx, const char *name, HostNative constructor, unsigned minArgs,
                          const HostPropertySpec *props, const HostFunctionSpec *funcs,
                          const HostPropertySpec *staticProps, const HostFunctionSpec *staticFuncs,
                          HostFinalizer finalizer) {
    return defineClass(duk(cx), name, constructor, minArgs, props, funcs, staticProps, staticFuncs, finalizer);
}

HostValue api_createObject(HostContext *cx, HostValue proto) { return createObject(duk(cx), proto); }

HostValue api_getGlobalObject(HostContext *cx) {
    duk_context *ctx = duk(cx);
    duk_require_stack(ctx, 1);
    duk_push_global_object(ctx);
    return duk_get_top_index(ctx);
}

// The block comes from the engine's allocator but is not garbage collected: it lives until
// api_free gets it.
void *api_malloc(HostContext *cx, size_t n) { return duk_alloc(duk(cx), n); }

void api_free(HostContext *cx, void *p) { duk_free(duk(cx), p); }

HostValue api_newArrayObject(HostContext *cx, unsigned length, const HostValue *vector) {
    duk_context *ctx = duk(cx);
    guarded(ctx, [length, vector](duk_context *c) {
        duk_push_array(c);
        for (unsigned i = 0; vector && i < length; ++i) {
            duk_dup(c, vector[i]);
            duk_put_prop_index(c, -2, i);
        }
        // Setting the length by hand matters when vector is null: a length of 3 then gives an
        // array of three holes rather than an empty one.
        duk_push_uint(c, length);
        duk_put_prop_string(c, -2, "length");
    });
    return duk_get_top_index(ctx);
}

int api_setElement(HostContext *cx, HostValue obj, unsigned index, HostValue value) {
    duk_context *ctx = duk(cx);
    if (!duk_is_object(ctx, obj)) return 0;
    bool ok = guarded(ctx, [obj, index, value](duk_context *c) {
        duk_dup(c, value);
        duk_put_prop_index(c, obj, index);
        // The store has used up the duplicate, and guarded needs one value left; the pop after the
        // call drops it again.
        duk_push_undefined(c);
    });
    duk_pop(ctx);
    return ok;
}

int api_getElement(HostContext *cx, HostValue obj, unsigned index, HostValue *value) {
    duk_context *ctx = duk(cx);
    bool ok = duk_is_object(ctx, obj) &&
              guarded(ctx, [obj, index](duk_context *c) { duk_get_prop_index(c, obj, index); });
    // Something is pushed on this path too, so *value gets a real slot, holding undefined, even
    // when the call returns 0.
    if (!duk_is_object(ctx, obj)) {
        duk_require_stack(ctx, 1);
        duk_push_undefined(ctx);
    }
    if (value) *value = duk_get_top_index(ctx);
    return ok;
}

// Works on any object with a length property; a missing one reads as undefined and converts to 0.
// When the call fails, *length is left as it was.
int api_getArrayLength(HostContext *cx, HostValue obj, unsigned *length) {
    duk_context *ctx = duk(cx);
    if (!duk_is_object(ctx, obj)) return 0;
    bool ok = guarded(ctx, [obj](duk_context *c) {
        duk_get_prop_string(c, obj, "length");
        duk_push_uint(c, duk_to_uint32(c, -1));
        // Removes the original length value from under its converted form, so that only one value
        // is left.
        duk_remove(c, -2);
    });
    if (ok && length) *length = duk_get_uint(ctx, -1);
    duk_pop(ctx);
    return ok;
}

int api_defineProperty(HostContext *cx, HostValue obj, const char *name, HostValue value, HostNative getter,
                       HostNative setter, unsigned attrs) {
    duk_context *ctx = duk(cx);
    // The class held by the current frame is handed on with the accessors, so the result depends
    // on which native is running.
    return defineProperty(ctx, obj, name, value, getter, setter, attrs, frameOf(ctx).cls);
}

int api_defineFunctions(HostContext *cx, HostValue obj, const HostFunctionSpec *funcs) {
    duk_context *ctx = duk(cx);
    if (!duk_is_object(ctx, obj)) return 0;
    return defineFunctions(ctx, obj, funcs, frameOf(ctx).cls);
}

int api_setPrivate(HostContext *cx, HostValue obj, void *p) { return setPrivate(duk(cx), obj, p); }

void *api_getPrivate(HostContext *cx, HostValue obj) { return getPrivate(duk(cx), obj); }

// Only records the error: control comes back to the native, which can release what it holds and
// must then return 0 for the error to be thrown.
void api_reportError(HostContext *cx, const char *format, ...) {
    duk_context *ctx = duk(cx);
    // Outside any native no script runs: such a report has nobody to reach.
    if (contextState(ctx).frames.empty()) return;
    va_list args;
    va_start(args, format);
    pushFormattedError(ctx, format, args);
    va_end(args);
    recordPendingError(ctx, -1);
}

// Filled by position, so the order must match the fields of HostApi exactly. Two neighbours of the
// same type, such as api_malloc's kin beginRequest and endRequest, could be swapped without a
// compile error. New slots go at the end, as api_valueToBytesN does.
const HostApi table = {
    api_readProperty,       api_valueToBytes,     api_valueToWide,       api_valueLength,
    api_valueToNumber,      api_valueToPointer,   api_readNumberProperty, api_readPointerProperty,
    api_readStringProperty, api_readWideProperty, api_makeString,        api_makeStringN,
    api_makeNumber,         api_pointerToValue,   api_evaluateScript,    api_propertyValues,
    api_defineClass,        api_createObject,     api_getGlobalObject,   api_malloc,
    api_free,               api_newArrayObject,   api_setElement,        api_getElement,
    api_getArrayLength,     api_defineProperty,   api_defineFunctions,   api_setPrivate,
    api_getPrivate,         api_reportError,      createContext,         destroyContext,
    beginRequest,           suspendRequest,       resumeRequest,         endRequest,
    api_valueToBytesN,
};

}  // namespace

// The table is constant and lives as long as the program, so modules may keep the pointer.
const HostApi *hostApi() { return &table; }

}  // namespace host
