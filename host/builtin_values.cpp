// The extras of builtin.h that work on engine values.
#include <cstdarg>
#include <cstdio>

#include "builtin.h"
#include "engine.h"
#include "error_report.h"
#include "natives.h"

namespace host {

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
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    duk_context *ctx = duk(cx);
    duk_require_stack(ctx, 2);
    pushScriptError(ctx, buffer);
    duk_push_int(ctx, code);
    duk_put_prop_string(ctx, -2, "code");
    recordPendingError(ctx, -1);
}

void printReport(HostContext *cx, const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    duk_context *ctx = duk(cx);
    duk_require_stack(ctx, 2);
    pushScriptError(ctx, buffer);
    reportException(ctx, -1);
    duk_pop(ctx);
}

}  // namespace host
