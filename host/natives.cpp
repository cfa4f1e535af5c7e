#include "natives.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "builtin.h"
#include "engine_string.h"

namespace host {

namespace {

#define HIDDEN(name) DUK_HIDDEN_SYMBOL(name)

struct Binding {
    const HostFunctionSpec *spec;
    const ClassRecord *cls;
};

// Indexed by the function's magic number; one entry per (spec, class), so
// that accessors defined again and again do not exhaust the 16-bit magic.
std::deque<Binding> bindings;
std::map<std::pair<const HostFunctionSpec *, const ClassRecord *>, int> bindingIndex;

int bindingFor(const HostFunctionSpec *spec, const ClassRecord *cls) {
    auto found = bindingIndex.find({spec, cls});
    if (found != bindingIndex.end()) return found->second;
    bindings.push_back(Binding{spec, cls});
    int index = static_cast<int>(bindings.size() - 1);
    bindingIndex[{spec, cls}] = index;
    return index;
}

// An object's private data, tagged with the class it belongs to and with
// its owner: a prototype's record is inherited by every object made from it,
// and the owner tells it apart with one property read (a descriptor read
// makes an object on each call).
struct PrivateRecord {
    const void *owner;
    const ClassRecord *cls;
    void *data;
};

// The object's own record, or null.
PrivateRecord *ownRecord(duk_context *ctx, duk_idx_t obj) {
    if (!duk_is_object(ctx, obj)) return nullptr;
    duk_require_stack(ctx, 1);
    duk_get_prop_literal(ctx, obj, HIDDEN("hostPrivate"));
    duk_size_t size = 0;
    auto *record = static_cast<PrivateRecord *>(duk_get_buffer(ctx, -1, &size));
    duk_pop(ctx);
    // The object keeps the buffer alive after the pop.
    if (size != sizeof(PrivateRecord) || record->owner != duk_get_heapptr(ctx, obj)) return nullptr;
    return record;
}

// The class an object was made for: the one its prototype chain carries.
const ClassRecord *madeFor(duk_context *ctx, duk_idx_t obj) {
    duk_get_prop_string(ctx, obj, HIDDEN("hostClass"));
    const ClassRecord *cls = static_cast<const ClassRecord *>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return cls;
}

class FrameGuard {
public:
    FrameGuard(ContextState &state, NativeFrame &frame) : state_(state) { state_.frames.push_back(&frame); }
    ~FrameGuard() { state_.frames.pop_back(); }

private:
    ContextState &state_;
};

// A native's arguments are the first slots of its frame, so its argument
// list is their indices 0 to count - 1: a shared table serves the usual
// counts without an allocation per call.
const HostValue *argumentSlots(int count, std::vector<HostValue> &many) {
    static const std::array<HostValue, 16> kFirst = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    if (count <= static_cast<int>(kFirst.size())) return kFirst.data();
    many.resize(count);
    for (int i = 0; i < count; ++i) many[i] = i;
    return many.data();
}

void throwScriptError(duk_context *ctx, const char *message) {
    pushScriptError(ctx, message);
    duk_throw_raw(ctx);
}

duk_ret_t callNative(duk_context *ctx) {
    const Binding &binding = bindings[duk_get_current_magic(ctx)];
    const HostFunctionSpec *spec = binding.spec;
    int argc = duk_get_top(ctx);
    if (argc < spec->minArgs) {
        std::string message = std::string("Native function format error: ") + (spec->usage ? spec->usage : spec->name);
        throwScriptError(ctx, message.c_str());
    }
    int slots = argc > spec->nargs ? argc : spec->nargs;
    duk_require_stack(ctx, slots - argc + 8);
    while (duk_get_top(ctx) < slots) duk_push_undefined(ctx);
    std::vector<HostValue> manyArguments;
    const HostValue *argv = argumentSlots(slots, manyArguments);

    bool constructing = duk_is_constructor_call(ctx);
    duk_push_this(ctx);
    HostValue self = duk_get_top_index(ctx);
    // File.call(mutex, ...) would otherwise hand the mutex's object a second
    // record and leave its own behind.
    if (binding.cls && spec == &binding.cls->constructor && ownRecord(ctx, self)) {
        std::string message = binding.cls->name + ": " + binding.cls->name + " not initialized";
        throwScriptError(ctx, message.c_str());
    }
    duk_push_undefined(ctx);
    HostValue rval = duk_get_top_index(ctx);

    ContextState &state = contextState(ctx);
    NativeFrame frame;
    frame.cls = binding.cls;
    int ok;
    {
        FrameGuard guard(state, frame);
        ok = spec->call(hostContext(ctx), self, argc, argv, &rval);
    }
    if (frame.pending != HOST_NO_VALUE) {
        duk_dup(ctx, frame.pending);
        duk_throw_raw(ctx);
    }
    if (!ok) {
        std::string message = std::string(spec->name) + ": failed without an error report";
        throwScriptError(ctx, message.c_str());
    }
    duk_dup(ctx, constructing ? self : rval);
    return 1;
}

// Runs when the engine collects an object of a host class; the record's own
// finalizer releases what the private data holds.
duk_ret_t finalizeObject(duk_context *ctx) {
    PrivateRecord *record = ownRecord(ctx, 0);
    if (!record || !record->cls->finalizer) return 0;
    ContextState &state = contextState(ctx);
    NativeFrame frame;
    frame.cls = record->cls;
    {
        FrameGuard guard(state, frame);
        record->cls->finalizer(hostContext(ctx), 0);
    }
    duk_del_prop_literal(ctx, 0, HIDDEN("hostPrivate"));
    return 0;
}

void defineReadOnly(duk_context *ctx, duk_idx_t obj) {
    duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE | DUK_DEFPROP_SET_CONFIGURABLE |
                               DUK_DEFPROP_CLEAR_WRITABLE | DUK_DEFPROP_CLEAR_ENUMERABLE);
}

const HostFunctionSpec *accessorSpec(const char *name, HostNative native) {
    static std::map<HostNative, HostFunctionSpec> specs;
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    HostFunctionSpec &spec = specs[native];
    spec = HostFunctionSpec{name, native, 0, 0, name};
    return &spec;
}

std::string prototypeKey(const char *className) { return std::string("classPrototype:") + className; }

}  // namespace

HostValue classPrototype(HostContext *cx, const char *className) {
    duk_context *ctx = duk(cx);
    duk_require_stack(ctx, 2);
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, prototypeKey(className).c_str());
    duk_remove(ctx, -2);
    return duk_get_top_index(ctx);
}

void pushScriptError(duk_context *ctx, const char *message) {
    // No C file name: the engine then blames the innermost script frame.
    duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s",
                              bytesToEngine(message, std::strlen(message)).c_str());
}

void pushFormattedError(duk_context *ctx, const char *format, va_list args) {
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    duk_require_stack(ctx, 2);
    pushScriptError(ctx, buffer);
}

void recordPendingError(duk_context *ctx, duk_idx_t error) {
    ContextState &state = contextState(ctx);
    if (state.frames.empty()) return;
    NativeFrame &frame = *state.frames.back();
    if (frame.pending == HOST_NO_VALUE) frame.pending = duk_normalize_index(ctx, error);
}

void pushNative(duk_context *ctx, const HostFunctionSpec *spec, const ClassRecord *cls) {
    int binding = bindingFor(spec, cls);
    duk_require_stack(ctx, 4);
    duk_push_c_function(ctx, callNative, DUK_VARARGS);
    duk_set_magic(ctx, -1, binding);
    duk_push_string(ctx, "length");
    duk_push_uint(ctx, spec->nargs);
    defineReadOnly(ctx, -3);
    duk_push_string(ctx, "name");
    duk_push_string(ctx, spec->name);
    defineReadOnly(ctx, -3);
}

int defineFunctions(duk_context *ctx, duk_idx_t obj, const HostFunctionSpec *funcs, const ClassRecord *cls) {
    if (!funcs) return 1;
    obj = duk_normalize_index(ctx, obj);
    for (const HostFunctionSpec *spec = funcs; spec->name; ++spec) {
        duk_push_string(ctx, spec->name);
        pushNative(ctx, spec, cls);
        duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE | DUK_DEFPROP_SET_WRITABLE |
                                   DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_CLEAR_ENUMERABLE);
    }
    return 1;
}

int defineProperty(duk_context *ctx, duk_idx_t obj, const char *name, HostValue value, HostNative getter,
                   HostNative setter, unsigned attrs, const ClassRecord *cls) {
    if (!duk_is_object(ctx, obj)) return 0;
    obj = duk_normalize_index(ctx, obj);
    duk_require_stack(ctx, 4);
    // Always configurable, so that a later call of the same native can
    // define the property again (open, close and connect do).
    duk_uint_t flags = DUK_DEFPROP_FORCE | DUK_DEFPROP_SET_CONFIGURABLE;
    flags |= (attrs & HOST_PROP_ENUMERATE) ? DUK_DEFPROP_SET_ENUMERABLE : DUK_DEFPROP_CLEAR_ENUMERABLE;
    std::string key = bytesToEngine(name, std::strlen(name));
    duk_push_lstring(ctx, key.data(), key.size());
    if (getter || setter) {
        if (getter) {
            pushNative(ctx, accessorSpec(name, getter), cls);
            flags |= DUK_DEFPROP_HAVE_GETTER;
        }
        if (setter) {
            pushNative(ctx, accessorSpec(name, setter), cls);
            flags |= DUK_DEFPROP_HAVE_SETTER;
        }
    } else {
        if (value == HOST_NO_VALUE) duk_push_undefined(ctx);
        else duk_dup(ctx, value);
        flags |= DUK_DEFPROP_HAVE_VALUE;
        flags |= (attrs & HOST_PROP_READONLY) ? DUK_DEFPROP_CLEAR_WRITABLE : DUK_DEFPROP_SET_WRITABLE;
    }
    duk_def_prop(ctx, obj, flags);
    return 1;
}

HostValue defineClass(duk_context *ctx, const char *name, HostNative constructor, unsigned minArgs,
                      const HostPropertySpec *props, const HostFunctionSpec *funcs,
                      const HostPropertySpec *staticProps, const HostFunctionSpec *staticFuncs,
                      HostFinalizer finalizer) {
    // Class records live for the rest of the process.
    ClassRecord *cls = new ClassRecord{name, HostFunctionSpec{}, finalizer};
    cls->constructor = HostFunctionSpec{cls->name.c_str(), constructor, static_cast<uint16_t>(minArgs),
                                        static_cast<uint16_t>(minArgs), cls->name.c_str()};
    duk_require_stack(ctx, 8);
    duk_push_global_object(ctx);
    duk_idx_t global = duk_get_top_index(ctx);
    pushNative(ctx, &cls->constructor, cls);
    duk_idx_t ctor = duk_get_top_index(ctx);
    duk_push_object(ctx);
    duk_idx_t proto = duk_get_top_index(ctx);
    duk_push_pointer(ctx, cls);
    duk_put_prop_string(ctx, proto, HIDDEN("hostClass"));
    duk_push_c_function(ctx, finalizeObject, 2);
    duk_set_finalizer(ctx, proto);
    // Kept apart from the constructor, which scripts may replace, for
    // natives that make objects of the class themselves.
    duk_push_heap_stash(ctx);
    duk_dup(ctx, proto);
    duk_put_prop_string(ctx, -2, prototypeKey(name).c_str());
    duk_pop(ctx);
    defineFunctions(ctx, proto, funcs, cls);
    defineFunctions(ctx, ctor, staticFuncs, cls);
    for (const HostPropertySpec *p = props; p && p->name; ++p)
        defineProperty(ctx, proto, p->name, HOST_NO_VALUE, p->getter, p->setter, p->attrs, cls);
    for (const HostPropertySpec *p = staticProps; p && p->name; ++p)
        defineProperty(ctx, ctor, p->name, HOST_NO_VALUE, p->getter, p->setter, p->attrs, cls);
    duk_push_string(ctx, "constructor");
    duk_dup(ctx, ctor);
    duk_def_prop(ctx, proto, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE);
    duk_push_string(ctx, "prototype");
    duk_dup(ctx, proto);
    duk_def_prop(ctx, ctor, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
    duk_push_string(ctx, name);
    duk_dup(ctx, ctor);
    duk_def_prop(ctx, global, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE);
    return proto;
}

HostValue createObject(duk_context *ctx, HostValue proto) {
    duk_require_stack(ctx, 2);
    duk_push_object(ctx);
    if (proto != HOST_NO_VALUE && duk_is_object(ctx, proto)) {
        duk_dup(ctx, proto);
        duk_set_prototype(ctx, -2);
    }
    return duk_get_top_index(ctx);
}

int setPrivate(duk_context *ctx, HostValue obj, void *p) {
    if (!duk_is_object(ctx, obj)) return 0;
    obj = duk_normalize_index(ctx, obj);
    duk_require_stack(ctx, 2);
    if (!p) {
        duk_del_prop_literal(ctx, obj, HIDDEN("hostPrivate"));
        return 1;
    }
    // The record is tagged with the class of the running native, and only an
    // object made for that class and holding no record yet takes one: a
    // later change of the prototype cannot make one class's record pass for
    // another's.
    const ClassRecord *cls = contextState(ctx).frames.empty() ? nullptr : contextState(ctx).frames.back()->cls;
    if (!cls) cls = madeFor(ctx, obj);
    if (!cls || madeFor(ctx, obj) != cls || ownRecord(ctx, obj)) return 0;
    auto *record = static_cast<PrivateRecord *>(duk_push_fixed_buffer(ctx, sizeof(PrivateRecord)));
    *record = PrivateRecord{duk_get_heapptr(ctx, obj), cls, p};
    duk_put_prop_literal(ctx, obj, HIDDEN("hostPrivate"));
    return 1;
}

void *getPrivate(duk_context *ctx, HostValue obj) {
    PrivateRecord *record = ownRecord(ctx, obj);
    if (!record) return nullptr;
    ContextState &state = contextState(ctx);
    const ClassRecord *expected = state.frames.empty() ? nullptr : state.frames.back()->cls;
    return !expected || record->cls == expected ? record->data : nullptr;
}

}  // namespace host
