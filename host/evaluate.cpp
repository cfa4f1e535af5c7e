/*
 * Compiles and runs a script in protected calls, so that a script error comes back as a value on
 * the stack, then reports that error or keeps it pending, depending on whether a native is
 * running.
 */
#include "evaluate.h"

#include <cstring>

#include "engine_string.h"
#include "error_report.h"
#include "natives.h"

namespace host {

bool evaluate(duk_context *ctx, const char *fileName, const char *source, HostValue *slot) {
    std::string file = bytesToEngine(fileName, std::strlen(fileName));
    std::string text = bytesToEngine(source, std::strlen(source));
    duk_require_stack(ctx, 4);
    duk_push_lstring(ctx, file.data(), file.size());
    bool ok;
    if (duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, text.data(), text.size()) != 0) {
        attachSourceLine(ctx, -1, source);
        ok = false;
    } else {
        // The method call takes its this value from the slot above the function.
        duk_push_global_object(ctx);
        ok = duk_pcall_method(ctx, 0) == DUK_EXEC_SUCCESS;
    }
    *slot = duk_get_top_index(ctx);
    if (!ok) {
        if (contextState(ctx).frames.empty()) reportException(ctx, *slot);
        else recordPendingError(ctx, *slot);
    }
    return ok;
}

}  // namespace host
