// Desktop entry quoting has two layers: an argument is quoted for Exec, then
// the whole value is escaped as every string value is.
#include "platform/file/whole_file.h"
#include "shortcuts.h"

namespace shortcuts {

namespace {

bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string lowerCased(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A string value: backslashes and control characters escaped.
std::string stringValue(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// One argument of Exec, before string escaping: in double quotes, with the
// characters the quoting reserves escaped and "%" doubled (no field codes).
std::string quotedArgument(const std::string &argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

std::string execValue(const Shortcut &shortcut) {
    std::string line = shortcut.elevated ? "pkexec " : "";
    line += quotedArgument(shortcut.command);
    for (const std::string &argument : shortcut.arguments) line += " " + quotedArgument(argument);
    return stringValue(line);
}

std::string baseName(const std::string &path) {
    std::string name = path.substr(path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::string entryPath(const std::string &link) {
    std::string lower = lowerCased(link);
    if (endsWith(lower, ".lnk")) return link.substr(0, link.size() - 4) + ".desktop";
    return endsWith(lower, ".desktop") ? link : link + ".desktop";
}

std::string entryText(const std::string &path, const Shortcut &shortcut) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + stringValue(baseName(path)) + "\n";
    if (!shortcut.description.empty()) text += "Comment=" + stringValue(shortcut.description) + "\n";
    text += "Exec=" + execValue(shortcut) + "\n";
    if (!shortcut.icon.empty()) text += "Icon=" + stringValue(shortcut.icon) + "\n";
    return text + "Terminal=false\n";
}

// A link planted at the entry's name is replaced, never written through.
int writeShortcut(const std::string &link, const Shortcut &shortcut) {
    std::string path = entryPath(link);
    return file::replaceWholeFile(path, entryText(path, shortcut), 0644);
}

}  // namespace shortcuts
