// One line per value: the type number, the name with backslash, tab and line
// feed escaped, and the data in hexadecimal, separated by tabs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/file/whole_file.h"
#include "values_file.h"

namespace registry {

// The two dots make isKeyName refuse this name, so a subkey can never share it with the values
// file.
const char kValuesFileName[] = "..values";

namespace {

// An unescaped tab would shift the fields and a line feed would split the entry; escaping the
// backslash itself keeps the result reversible.
std::string escapedName(const std::string &name) {
    std::string out;
    for (char c : name) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string unescapedName(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and stays as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        // Any other escaped character stands for itself, which is also how a doubled backslash
        // becomes one.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

std::string hexOf(const std::string &bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Accepts lower case only, the form hexOf writes: 1f is one byte, 1F fails.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// On false, bytes may hold the part decoded so far; loadValues drops such an entry whole.
bool bytesOf(const std::string &hex, std::string *bytes) {
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digitValue(hex[i]), low = digitValue(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        *bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

// A line that does not parse is skipped: one damaged entry does not hide the others.
bool parseLine(const std::string &line, NamedValue *entry) {
    size_t tab1 = line.find('\t');
    // A missing first tab carries npos into tab2, so the next check covers both.
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return false;
    char *end;
    unsigned long type = std::strtoul(line.c_str(), &end, 10);
    // The number has to reach exactly to the first tab, so 4x or an empty field is refused. A line
    // with the fields 4, Count and 01000000 passes: a dword of 1.
    if (end != line.c_str() + tab1 || tab1 == 0) return false;
    entry->value.type = static_cast<ValueType>(type);
    entry->name = unescapedName(line.substr(tab1 + 1, tab2 - tab1 - 1));
    return bytesOf(line.substr(tab2 + 1), &entry->value.data);
}

std::string fileText(const std::vector<NamedValue> &values) {
    std::string text;
    for (const NamedValue &entry : values) {
        text += std::to_string(static_cast<uint32_t>(entry.value.type)) + "\t" + escapedName(entry.name) + "\t" +
                hexOf(entry.value.data) + "\n";
    }
    return text;
}

}  // namespace

int loadValues(const std::string &keyFolder, std::vector<NamedValue> *values) {
    FILE *file = std::fopen((keyFolder + "/" + kValuesFileName).c_str(), "re");
    // A key without a values file simply has no values; storeValues removes the file when the list
    // is empty.
    if (!file) return errno == ENOENT ? 0 : -errno;
    std::string line;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        NamedValue entry;
        if (parseLine(line, &entry)) values->push_back(entry);
        line.clear();
    }
    // On a read error values may be incomplete; editValues stops on the code before it could store
    // the short list.
    int rc = std::ferror(file) ? -EIO : 0;
    std::fclose(file);
    return rc;
}

int storeValues(const std::string &keyFolder, const std::vector<NamedValue> &values) {
    std::string path = keyFolder + "/" + kValuesFileName;
    // What a writer killed in the middle left goes before the next write.
    int removed;
    file::removeLeftovers(path, &removed);
    if (values.empty()) return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -errno;
    return file::replaceWholeFile(path, fileText(values), 0644);
}

}  // namespace registry
