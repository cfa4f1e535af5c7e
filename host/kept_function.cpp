// Functions handed from one context to another through the heap stash: a
// function cannot travel as source text (the engine gives none), but every
// context of the heap can call the same function object.
#include <atomic>
#include <string>

#include "builtin.h"
#include "engine.h"
#include "error_report.h"

namespace host {

namespace {

const char kKept[] = "keptFunctions";
std::atomic<unsigned long> lastId{0};

struct Keep {
    HostValue value;
    unsigned long id;
};

// Leaves the stash's table of kept functions on the stack.
void pushKeptTable(duk_context *ctx) {
    duk_push_heap_stash(ctx);
    if (!duk_get_prop_string(ctx, -1, kKept)) {
        duk_pop(ctx);
        duk_push_object(ctx);
        duk_dup(ctx, -1);
        duk_put_prop_string(ctx, -3, kKept);
    }
    duk_remove(ctx, -2);
}

duk_ret_t keep(duk_context *ctx, void *udata) {
    Keep &k = *static_cast<Keep *>(udata);
    pushKeptTable(ctx);
    duk_dup(ctx, k.value);
    duk_put_prop_string(ctx, -2, std::to_string(k.id).c_str());
    return 0;
}

// Pushes the kept function (undefined when there is none) and forgets it.
duk_ret_t take(duk_context *ctx, void *udata) {
    std::string key = std::to_string(*static_cast<unsigned long *>(udata));
    pushKeptTable(ctx);
    duk_get_prop_string(ctx, -1, key.c_str());
    duk_del_prop_string(ctx, -2, key.c_str());
    duk_remove(ctx, -2);
    return 1;
}

duk_ret_t call(duk_context *ctx, void *udata) {
    take(ctx, udata);
    if (!duk_is_function(ctx, -1)) return 0;
    duk_push_global_object(ctx);
    if (duk_pcall_method(ctx, 0) != DUK_EXEC_SUCCESS) reportException(ctx, -1);
    return 0;
}

}  // namespace

unsigned long keepFunction(HostContext *cx, HostValue v) {
    duk_context *ctx = duk(cx);
    if (!duk_is_function(ctx, v)) return 0;
    Keep k{v, ++lastId};
    bool kept = duk_safe_call(ctx, keep, &k, 0, 1) == DUK_EXEC_SUCCESS;
    duk_pop(ctx);
    return kept ? k.id : 0;
}

void callKeptFunction(HostContext *cx, unsigned long id) {
    duk_context *ctx = duk(cx);
    duk_safe_call(ctx, call, &id, 0, 1);
    duk_pop(ctx);
}

void forgetKeptFunction(HostContext *cx, unsigned long id) {
    duk_context *ctx = duk(cx);
    duk_safe_call(ctx, take, &id, 0, 1);
    duk_pop(ctx);
}

}  // namespace host
