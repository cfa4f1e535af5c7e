// The error reporter every context shares: what escapes an outermost
// evaluation is printed to standard output as "file:line message", then the
// offending source line and a caret ruler when the source line is known.
#pragma once

#include <string>

#include "duktape.h"

namespace host {

struct ErrorReport {
    bool hasRecord = true;
    std::string message;
    std::string fileName;
    int line = 0;
    bool hasSource = false;
    std::string sourceLine;
    size_t tokenOffset = 0;
    unsigned flags = 0;  // 1 warning, 4 strict
};

std::string formatErrorReport(const ErrorReport &report);

// Reports the thrown value at idx; a value that is not an Error has no file
// name and so prints nothing.
void reportException(duk_context *ctx, duk_idx_t idx);

// Keeps the offending line of a syntax error on the error itself: the
// engine records only the line number.
void attachSourceLine(duk_context *ctx, duk_idx_t error, const char *source);

}  // namespace host
