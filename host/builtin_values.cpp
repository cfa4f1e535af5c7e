// The extras of builtin.h that work on engine values.
#include <cstdarg>

#include "builtin.h"
#include "engine.h"
#include "error_report.h"
#include "natives.h"

namespace host {

// The result is the index of the entry just pushed on the context's value stack, so it is good
// only while that entry stays there. Room is required first because a Duktape push does not extend
// the stack itself.
HostValue makeBoolean(HostContext *cx, bool value) {
    duk_context *ctx = duk(cx);
    duk_require_stack(ctx, 1);
    duk_push_boolean(ctx, value);
    return duk_get_top_index(ctx);
}

HostValue makeUndefined(HostContext *cx) {
    duk_context *ctx = duk(cx);
    duk_require_stack(ctx, 1);
    duk_push_undefined(ctx);
    return duk_get_top_index(ctx);
}

bool isUndefined(HostContext *cx, HostValue v) { return duk_is_undefined(duk(cx), v); }

bool isNumber(HostContext *cx, HostValue v) { return duk_is_number(duk(cx), v); }

bool isString(HostContext *cx, HostValue v) { return duk_is_string(duk(cx), v); }

void reportErrorWithCode(HostContext *cx, int code, const char *format, ...) {
    duk_context *ctx = duk(cx);
    va_list args;
    va_start(args, format);
    pushFormattedError(ctx, format, args);
    va_end(args);
    duk_push_int(ctx, code);
    // Storing the property pops the number, which leaves the error on top for the next call.
    duk_put_prop_string(ctx, -2, "code");
    recordPendingError(ctx, -1);
}

void printReport(HostContext *cx, const char *format, ...) {
    duk_context *ctx = duk(cx);
    va_list args;
    va_start(args, format);
    pushFormattedError(ctx, format, args);
    va_end(args);
    // Nothing is recorded as pending, so the calling native can still return its result.
    reportException(ctx, -1);
    duk_pop(ctx);
}

}  // namespace host
