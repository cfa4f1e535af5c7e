/*
 * The host API table: the only way native modules reach the script engine.
 * External modules include this header alone and receive the table through
 * their exported initModule(HostContext *, const HostApi *).
 *
 * Engine contract, stated once:
 * - A HostValue is a slot on the calling context's value stack. Every slot
 *   that "makes" or "reads" a value pushes it and returns its slot, which
 *   stays valid until the native returns. Slots are absolute (never
 *   negative); HOST_NO_VALUE stands for "no object".
 * - Bytes and wide results are per-call copies owned by the host and freed
 *   when the native that asked for them returns (or, outside any native,
 *   when the context leaves its request).
 * - A native returns 1 for success or 0 for failure. On failure the error
 *   recorded with JS_ReportError (or the exception left by a failed
 *   evaluateScript) is thrown to the calling script once the native has
 *   returned, so a native always gets to release what it holds.
 * - Every slot that touches values must be called inside a request on the
 *   context it passes; slots 31 to 36 manage contexts and requests
 *   themselves. A native that blocks reads what it needs, leaves the
 *   request for the wait (HostUnlocked below, in C++) and touches no value
 *   until it is back.
 * - Strings are byte strings unless the slot says wide: one character per
 *   byte on the way in; on the way out each character up to U+00FF is its
 *   byte and one above it its UTF-8 bytes. Wide texts are NUL-terminated
 *   UTF-16. valueLength counts UTF-16 units, which is not the byte count of
 *   valueToBytes once a character lies above U+00FF: natives that need
 *   bytes and their length take both from valueToBytesN.
 *
 * The slot order is part of the interface with external modules and never
 * changes.
 */
#ifndef TARVO_HOST_API_H
#define TARVO_HOST_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostContext HostContext;
typedef int32_t HostValue;
typedef uint16_t HostWide;

#define HOST_NO_VALUE ((HostValue)-1)

/* Property attributes natives use for their result properties. */
#define HOST_PROP_ENUMERATE 1
#define HOST_PROP_READONLY 2

/* (context, this object, argument count, argument slots, result slot).
 * argv holds at least the declared count of slots (missing ones are
 * undefined); argc is the count the script passed. */
typedef int (*HostNative)(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
typedef void (*HostFinalizer)(HostContext *cx, HostValue self);

/* One method or function. Calls with fewer than minArgs arguments fail with
 * "Native function format error: <usage>" before the native runs. A table
 * ends with an entry whose name is NULL. */
typedef struct HostFunctionSpec {
    const char *name;
    HostNative call;
    uint16_t nargs;
    uint16_t minArgs;
    const char *usage;
} HostFunctionSpec;

/* One accessor property; the table ends with an entry whose name is NULL. */
typedef struct HostPropertySpec {
    const char *name;
    HostNative getter;
    HostNative setter;
    unsigned attrs;
} HostPropertySpec;

typedef struct HostApi {
    /*  1 */ HostValue (*readProperty)(HostContext *cx, HostValue obj, const char *name);
    /*  2 */ const char *(*valueToBytes)(HostContext *cx, HostValue v);
    /*  3 */ const HostWide *(*valueToWide)(HostContext *cx, HostValue v);
    /*  4 */ size_t (*valueLength)(HostContext *cx, HostValue v);
    /*  5 */ double (*valueToNumber)(HostContext *cx, HostValue v);
    /*  6 */ void *(*valueToPointer)(HostContext *cx, HostValue v);
    /*  7 */ double (*readNumberProperty)(HostContext *cx, HostValue obj, const char *name, double def);
    /*  8 */ void *(*readPointerProperty)(HostContext *cx, HostValue obj, const char *name, void *def);
    /*  9 */ const char *(*readStringProperty)(HostContext *cx, HostValue obj, const char *name, const char *def);
    /* 10 */ const HostWide *(*readWideProperty)(HostContext *cx, HostValue obj, const char *name, const HostWide *def);
    /* 11 */ HostValue (*makeString)(HostContext *cx, const char *bytes, const HostWide *wide);
    /* 12 */ HostValue (*makeStringN)(HostContext *cx, const char *bytes, size_t length);
    /* 13 */ HostValue (*makeNumber)(HostContext *cx, double d);
    /* 14 */ HostValue (*pointerToValue)(HostContext *cx, const void *p);
    /* 15 */ int (*evaluateScript)(HostContext *cx, const char *fileName, const char *source, HostValue *result);
    /* 16 */ HostValue *(*propertyValues)(HostContext *cx, HostValue obj);
    /* 17 */ HostValue (*defineClass)(HostContext *cx, const char *name, HostNative constructor, unsigned minArgs,
                                      const HostPropertySpec *props, const HostFunctionSpec *funcs,
                                      const HostPropertySpec *staticProps, const HostFunctionSpec *staticFuncs,
                                      HostFinalizer finalizer);
    /* 18 */ HostValue (*createObject)(HostContext *cx, HostValue proto);
    /* 19 */ HostValue (*JS_GetGlobalObject)(HostContext *cx);
    /* 20 */ void *(*JS_malloc)(HostContext *cx, size_t n);
    /* 21 */ void (*JS_free)(HostContext *cx, void *p);
    /* 22 */ HostValue (*JS_NewArrayObject)(HostContext *cx, unsigned length, const HostValue *vector);
    /* 23 */ int (*JS_SetElement)(HostContext *cx, HostValue obj, unsigned index, HostValue value);
    /* 24 */ int (*JS_GetElement)(HostContext *cx, HostValue obj, unsigned index, HostValue *value);
    /* 25 */ int (*JS_GetArrayLength)(HostContext *cx, HostValue obj, unsigned *length);
    /* 26 */ int (*JS_DefineProperty)(HostContext *cx, HostValue obj, const char *name, HostValue value,
                                      HostNative getter, HostNative setter, unsigned attrs);
    /* 27 */ int (*JS_DefineFunctions)(HostContext *cx, HostValue obj, const HostFunctionSpec *funcs);
    /* 28 */ int (*JS_SetPrivate)(HostContext *cx, HostValue obj, void *p);
    /* 29 */ void *(*JS_GetPrivate)(HostContext *cx, HostValue obj);
    /* 30 */ void (*JS_ReportError)(HostContext *cx, const char *format, ...);
    /* 31 */ HostContext *(*createContext)(void);
    /* 32 */ void (*destroyContext)(HostContext *cx);
    /* 33 */ void (*JS_BeginRequest)(HostContext *cx);
    /* 34 */ int (*JS_SuspendRequest)(HostContext *cx);
    /* 35 */ void (*JS_ResumeRequest)(HostContext *cx, int depth);
    /* 36 */ void (*JS_EndRequest)(HostContext *cx);
    /* 37 */ const char *(*valueToBytesN)(HostContext *cx, HostValue v, size_t *length);
} HostApi;

/* What an external module exports. */
typedef void (*HostModuleInit)(HostContext *cx, const HostApi *api);

#ifdef __cplusplus
}

// The guard below relies on engine errors travelling as C++ exceptions: with
// longjmp an error would skip its destructor and leave the engine unlocked.
#if defined(DUK_CONFIG_H_INCLUDED) && !defined(DUK_USE_CPP_EXCEPTIONS)
#error "the engine must be built with DUK_USE_CPP_EXCEPTIONS"
#endif
#if !defined(__cpp_exceptions) && !defined(__EXCEPTIONS)
#error "native modules must be built with C++ exceptions"
#endif

// Leaves the context's request for the guard's lifetime (a wait, a blocking
// call) and re-enters it at the same depth on every way out, an exception
// included. No engine value may be touched while it is alive.
class HostUnlocked {
public:
    HostUnlocked(const HostApi *api, HostContext *cx) : api_(api), cx_(cx), depth_(api->JS_SuspendRequest(cx)) {}
    ~HostUnlocked() { api_->JS_ResumeRequest(cx_, depth_); }
    HostUnlocked(const HostUnlocked &) = delete;
    HostUnlocked &operator=(const HostUnlocked &) = delete;

private:
    const HostApi *api_;
    HostContext *cx_;
    int depth_;
};
#endif

#endif
