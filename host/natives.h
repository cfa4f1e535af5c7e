// How native functions and classes of the modules live in the engine: the
// call trampoline (argument check, per-call state, error hand-back), class
// records, private data tagged with its class, and finalizers.
#pragma once

#include <cstdarg>

#include "engine.h"

namespace host {

struct ClassRecord {
    std::string name;
    HostFunctionSpec constructor;
    HostFinalizer finalizer;
};

// Pushes a function that calls spec->call; cls is the class whose private
// data it may read (null for plain objects). spec must outlive the process.
void pushNative(duk_context *ctx, const HostFunctionSpec *spec, const ClassRecord *cls);
int defineFunctions(duk_context *ctx, duk_idx_t obj, const HostFunctionSpec *funcs, const ClassRecord *cls);
int defineProperty(duk_context *ctx, duk_idx_t obj, const char *name, HostValue value, HostNative getter,
                   HostNative setter, unsigned attrs, const ClassRecord *cls);
HostValue defineClass(duk_context *ctx, const char *name, HostNative constructor, unsigned minArgs,
                      const HostPropertySpec *props, const HostFunctionSpec *funcs,
                      const HostPropertySpec *staticProps, const HostFunctionSpec *staticFuncs,
                      HostFinalizer finalizer);
HostValue createObject(duk_context *ctx, HostValue proto);
int setPrivate(duk_context *ctx, HostValue obj, void *p);
void *getPrivate(duk_context *ctx, HostValue obj);

// Pushes an Error whose file and line are those of the calling script.
void pushScriptError(duk_context *ctx, const char *message);
// The same with a printf message, cut at 1023 bytes.
void pushFormattedError(duk_context *ctx, const char *format, va_list args);
// Records an error for the running native to hand back when it returns.
void recordPendingError(duk_context *ctx, duk_idx_t error);

}  // namespace host
