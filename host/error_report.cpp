/*
 * Turns a thrown Error into a printed report with its file, line, message and, when known, the
 * source line with a caret ruler. attachSourceLine has to run first, while the source is at hand;
 * it stores the line on the error. reportException later reads it back in a protected call, fills
 * an ErrorReport and prints what formatErrorReport makes of it.
 */
#include "error_report.h"

#include <cstdio>
#include <cstring>

#include "engine_string.h"

namespace host {

namespace {

// A hidden symbol keeps the property out of the reach of ordinary script code.
#define SOURCE_LINE DUK_HIDDEN_SYMBOL("sourceLine")

std::string rulerTo(const std::string &line, size_t token) {
    std::string ruler;
    size_t column = 0;
    for (size_t i = 0; i < token && i < line.size(); ++i) {
        if (line[i] == '\t') {
            // A tab runs to the next multiple of 8: from column 3 it adds five dashes, from column
            // 8 eight.
            size_t next = (column + 8) / 8 * 8;
            ruler.append(next - column, '-');
            column = next;
        } else {
            ruler += '-';
            ++column;
        }
    }
    return ruler;
}

size_t firstNonBlank(const std::string &line) {
    size_t i = line.find_first_not_of(" \t");
    return i == std::string::npos ? 0 : i;
}

std::string bytesOf(duk_context *ctx, duk_idx_t idx) {
    duk_size_t n = 0;
    const char *s = duk_get_lstring(ctx, idx, &n);
    return s ? engineToBytes(s, n) : std::string();
}

// Runs inside duk_safe_call, since getters and the string conversion can throw; fields filled
// before a throw stay in the report. Each property read pushes one value, so the error moves from
// -1 to -4 on the way.
duk_ret_t readReport(duk_context *ctx, void *udata) {
    ErrorReport &report = *static_cast<ErrorReport *>(udata);
    if (!duk_is_error(ctx, -1)) return 0;
    duk_get_prop_string(ctx, -1, "message");
    duk_to_string(ctx, -1);
    report.message = bytesOf(ctx, -1);
    duk_get_prop_string(ctx, -2, "fileName");
    if (duk_is_string(ctx, -1)) report.fileName = bytesOf(ctx, -1);
    duk_get_prop_string(ctx, -3, "lineNumber");
    report.line = duk_is_number(ctx, -1) ? duk_get_int(ctx, -1) : 0;
    duk_get_prop_string(ctx, -4, SOURCE_LINE);
    if (duk_is_string(ctx, -1)) {
        report.hasSource = true;
        report.sourceLine = bytesOf(ctx, -1);
        report.tokenOffset = firstNonBlank(report.sourceLine);
    }
    duk_pop_n(ctx, 4);
    return 0;
}

}  // namespace

std::string formatErrorReport(const ErrorReport &report) {
    if (!report.hasRecord) return report.message + "\n";
    std::string out;
    if (!report.fileName.empty() && report.line != 0)
        out += report.fileName + ":" + std::to_string(report.line) + " " + report.message + "\n";
    if (report.hasSource) {
        out += report.sourceLine;
        if (!report.sourceLine.empty() && report.sourceLine.find('\n') == std::string::npos) out += "\n";
        out += rulerTo(report.sourceLine, report.tokenOffset) + "^\n";
    }
    // Flags of 5 give "warning (strict): "; 4 without 1 adds nothing.
    if (report.flags & 1) {
        out += "warning";
        if (report.flags & 4) out += " (strict)";
        out += ": ";
    }
    return out;
}

void reportException(duk_context *ctx, duk_idx_t idx) {
    ErrorReport report;
    duk_require_stack(ctx, 8);
    duk_dup(ctx, idx);
    duk_safe_call(ctx, readReport, &report, 1, 1);
    duk_pop(ctx);
    std::string text = formatErrorReport(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void attachSourceLine(duk_context *ctx, duk_idx_t error, const char *source) {
    if (!duk_is_error(ctx, error)) return;
    // The pushes below would shift a relative index such as the -1 that evaluate passes.
    error = duk_normalize_index(ctx, error);
    duk_get_prop_string(ctx, error, "lineNumber");
    int line = duk_is_number(ctx, -1) ? duk_get_int(ctx, -1) : 0;
    duk_pop(ctx);
    if (line <= 0) return;
    const char *start = source;
    // Passes line - 1 newlines; a source with fewer lines leaves start null and the error
    // unchanged.
    for (int n = 1; n < line && start; ++n) {
        start = std::strchr(start, '\n');
        if (start) ++start;
    }
    if (!start) return;
    const char *end = std::strchr(start, '\n');
    size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    if (length && start[length - 1] == '\r') --length;
    std::string internal = bytesToEngine(start, length);
    duk_push_lstring(ctx, internal.data(), internal.size());
    duk_put_prop_string(ctx, error, SOURCE_LINE);
}

}  // namespace host
