/*
 * Appends lines to the file named by TARVO_UI_LOG, opened at the first trace; without it, tracing
 * does nothing.
 */
#include "trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ui {

namespace {

std::mutex logMutex;

FILE *logFile() {
    static FILE *file = [] {
        const char *path = std::getenv("TARVO_UI_LOG");
        return path && *path ? std::fopen(path, "ae") : nullptr;
    }();
    return file;
}

}  // namespace

void trace(const std::string &line) {
    std::lock_guard<std::mutex> hold(logMutex);
    FILE *file = logFile();
    if (!file) return;
    std::fprintf(file, "%s\n", line.c_str());
    // Flushed per line, so a reader sees each call at once.
    std::fflush(file);
}

std::string quoted(const std::string &text) {
    std::string out = "'";
    // Escaping newlines keeps each entry on one line.
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "'";
}

}  // namespace ui
