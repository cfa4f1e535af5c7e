// Calls from natives into script functions with values built through the
// host API, for callbacks whose data must never pass through source text.
#include "builtin.h"
#include "engine.h"
#include "error_report.h"

namespace host {

namespace {

struct MethodCall {
    HostValue obj;
    const char *name;
    HostValue arg;
};

duk_ret_t callNamed(duk_context *ctx, void *udata) {
    MethodCall &call = *static_cast<MethodCall *>(udata);
    duk_get_prop_string(ctx, call.obj, call.name);
    if (!duk_is_function(ctx, -1)) return 0;
    duk_dup(ctx, call.obj);
    duk_dup(ctx, call.arg);
    if (duk_pcall_method(ctx, 1) != DUK_EXEC_SUCCESS) reportException(ctx, -1);
    return 0;
}

}  // namespace

bool callMethod(HostContext *cx, HostValue obj, const char *name, HostValue arg) {
    duk_context *ctx = duk(cx);
    if (!duk_is_object(ctx, obj)) return false;
    MethodCall call{obj, name, arg};
    bool called = duk_safe_call(ctx, callNamed, &call, 0, 1) == DUK_EXEC_SUCCESS;
    duk_pop(ctx);
    return called;
}

}  // namespace host
