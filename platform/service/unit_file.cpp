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

bool isUnder(const std::string &path, const std::string &folder) {
    return (path + "/").compare(0, folder.size() + 1, folder + "/") == 0;
}

// What the agent does without. It keeps what it uses: the power tools and
// an administrator's action script as root, /dev/bus/usb, netlink for hot
// plug and interfaces, its data folder and the registry under /var/lib. The
// udev rule under /etc is rewritten only when it changed, so /etc can stay
// read-only. The process never maps code it writes (the engine interprets).
// No UMask: the agent sets its own, so that the user's systray can read the
// settings it writes. No ProtectClock: before systemd 252 it brings a device
// list that shuts out /dev/bus/usb; the clock stays out of reach without
// the capabilities that set it.
const char kHardening[] =
    "NoNewPrivileges=yes\n"
    "ProtectSystem=full\n"
    "ProtectHome=read-only\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "CapabilityBoundingSet=~CAP_SYS_TIME CAP_WAKE_ALARM\n"
    "ProtectHostname=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "RestrictNamespaces=yes\n"
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "SystemCallArchitectures=native\n";

std::string hardening(const std::string &folder) {
    std::string text = kHardening;
    // A private /tmp would hide a program that lies in the shared one.
    if (!isUnder(folder, "/tmp") && !isUnder(folder, "/var/tmp")) text += "PrivateTmp=yes\n";
    // The data folder stays writable wherever the program lies ("-": it may
    // not be made yet).
    text += "ReadWritePaths=-" + commandWord(folder == "/" ? "/data" : folder + "/data", false) + "\n";
    return text;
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
    text += hardening(folder);
    text += "\n[Install]\nWantedBy=multi-user.target\n";
    return text;
}

}  // namespace service
