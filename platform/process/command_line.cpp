// Command lines arrive as one text built by scripts (often from data), so
// they are split here exactly once and never handed to a shell.
#include "process.h"

namespace process {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t skipBlanks(const std::string &line, size_t i) {
    while (i < line.size() && isBlank(line[i])) ++i;
    return i;
}

// The program name: quotes only group, backslashes are plain characters.
size_t readProgramName(const std::string &line, size_t i, std::string *name) {
    // Quotes are dropped but their state is kept, so blanks inside them stay: "C:\My Tools\x.exe"
    // -v gives C:\My Tools\x.exe and stops at the blank before -v.
    bool quoted = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        else if (isBlank(c) && !quoted) break;
        else *name += c;
    }
    return i;
}

// Starts on a non-blank character and returns the index of the blank that ended the argument, or
// the line's size. For a\\\"b c the run of three backslashes before the quote gives one backslash
// and a literal quote, so the result is a\"b.
size_t readArgument(const std::string &line, size_t i, std::string *arg) {
    bool quoted = false;
    while (i < line.size()) {
        char c = line[i];
        if (isBlank(c) && !quoted) break;
        if (c == '\\') {
            size_t run = 0;
            while (i < line.size() && line[i] == '\\') ++run, ++i;
            if (i < line.size() && line[i] == '"') {
                arg->append(run / 2, '\\');
                if (run % 2 == 0) continue;  // the quote groups; handled next round
                *arg += '"';
                ++i;
            } else {
                arg->append(run, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Only inside quotes: "a""b" gives a"b, and the part stays quoted after the pair.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                *arg += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
        } else {
            *arg += c;
        }
        ++i;
    }
    return i;
}

// readArgument consumes at least one character here, so the loop ends; blanks at the end of the
// line add nothing, while a bare "" adds an empty argument.
void appendArguments(const std::string &line, size_t i, std::vector<std::string> *out) {
    for (i = skipBlanks(line, i); i < line.size(); i = skipBlanks(line, i)) {
        std::string arg;
        i = readArgument(line, i, &arg);
        out->push_back(arg);
    }
}

}  // namespace

std::vector<std::string> splitCommandLine(const std::string &line) {
    std::vector<std::string> out;
    size_t i = skipBlanks(line, 0);
    // A blank line gives an empty vector, not a program with an empty name.
    if (i == line.size()) return out;
    std::string program;
    i = readProgramName(line, i, &program);
    out.push_back(program);
    appendArguments(line, i, &out);
    return out;
}

std::vector<std::string> splitArguments(const std::string &arguments) {
    std::vector<std::string> out;
    appendArguments(arguments, 0, &out);
    return out;
}

}  // namespace process
