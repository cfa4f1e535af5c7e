// The unit file: every value is checked and escaped so that no text of the
// configuration can add a line, a specifier or a variable to the unit.
#include <cstdlib>

#include "platform/process/process.h"
#include "service.h"

namespace service {

namespace {

bool hasControlCharacter(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A value the unit file takes as it stands: one line, and no backslash at
// its end, which would join the next line to it.
bool isPlainValue(const std::string &text) {
    return !hasControlCharacter(text) && (text.empty() || text.back() != '\\');
}

bool isValidUser(const std::string &user) {
    if (user.empty() || user[0] == '-') return false;
    for (char c : user)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// Specifiers ("%n") are expanded in every value of a unit.
std::string withoutSpecifiers(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// One word of the command line in double quotes, its backslashes and
// quotes escaped. The manager expands variables in the arguments, so there
// "$" is doubled; the program's path is taken as written.
std::string commandWord(const std::string &word, bool isArgument) {
    std::string out = "\"";
    for (char c : withoutSpecifiers(word)) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '$' && isArgument) out += '$';
        out += c;
    }
    return out + "\"";
}

// The manager refuses to run a program whose path holds a quote, an
// apostrophe, a backslash or a control character: no escape carries them.
bool isRunnablePath(const std::string &path) {
    return !path.empty() && path[0] == '/' && !hasControlCharacter(path) &&
           path.find_first_of("\"'\\") == std::string::npos;
}

// The manager strips blanks at the end of a value and then a slash at the
// end of a path: a slash after the folder's own trailing blank keeps it.
std::string folderValue(const std::string &folder) {
    std::string value = withoutSpecifiers(folder);
    return !value.empty() && value.back() == ' ' ? value + "/" : value;
}

}  // namespace

bool isValidName(const std::string &name) {
    if (name.empty() || name.size() > 200 || name[0] == '.') return false;
    for (char c : name)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':' || c == '@'))
            return false;
    return name.find("..") == std::string::npos;
}

std::string unitFolder() {
    const char *folder = std::getenv("TARVO_UNIT_DIR");
    return folder && *folder ? folder : "/etc/systemd/system";
}

std::string unitText(const UnitConfig &config) {
    std::vector<std::string> words = process::splitCommandLine(config.commandLine);
    if (words.empty() || !isRunnablePath(words[0])) return std::string();
    for (const std::string &word : words)
        if (hasControlCharacter(word)) return std::string();
    std::string folder = words[0].substr(0, words[0].rfind('/'));
    if (folder.empty()) folder = "/";
    if (!isPlainValue(config.description) || !isPlainValue(folder)) return std::string();
    if (!config.user.empty() && !isValidUser(config.user)) return std::string();

    std::string execStart;
    for (size_t i = 0; i < words.size(); ++i) execStart += (i ? " " : "") + commandWord(words[i], i > 0);
    bool restart = config.restartDelayMs >= 0;

    std::string text = "[Unit]\n";
    if (!config.description.empty()) text += "Description=" + withoutSpecifiers(config.description) + "\n";
    // Failed starts are counted over one day before the manager gives up.
    if (restart) text += "StartLimitIntervalSec=1d\n";
    text += "\n[Service]\nType=notify\nNotifyAccess=main\n";
    text += "ExecStart=" + execStart + "\n";
    text += "WorkingDirectory=" + folderValue(folder) + "\n";
    if (!config.user.empty()) text += "User=" + config.user + "\n";
    if (restart) text += "Restart=on-failure\nRestartSec=" + std::to_string(config.restartDelayMs) + "ms\n";
    text += "\n[Install]\nWantedBy=multi-user.target\n";
    return text;
}

}  // namespace service
