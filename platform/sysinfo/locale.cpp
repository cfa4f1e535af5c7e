// The C runtime's locale, which the labels loader reads the language from.
#include <clocale>
#include <cstdlib>

#include "sysinfo.h"

namespace sysinfo {

namespace {

// The user's choice for messages as the environment states it: used when
// the C runtime cannot load it (its locale data is not installed), since
// the labels are the system's own files, not the runtime's.
std::string environmentMessagesLocale() {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LC_CTYPE"}) {
        const char *value = std::getenv(name);
        if (value && *value) return value;
    }
    return "C";
}

}  // namespace

// The messages category names the language: with categories that differ,
// LC_ALL's own name is glibc's "LC_CTYPE=...;LC_NUMERIC=..." list.
std::string useLocale(const char *name) {
    bool set = std::setlocale(LC_ALL, name ? name : "") != nullptr;
    std::string chosen;
    if (set || name) {
        const char *now = std::setlocale(LC_MESSAGES, nullptr);
        if (!now) now = std::setlocale(LC_CTYPE, nullptr);
        chosen = now ? now : "C";
    } else {
        chosen = environmentMessagesLocale();
    }
    // Numbers keep the "." the host's own formatting and parsing rely on.
    std::setlocale(LC_NUMERIC, "C");
    return chosen;
}

}  // namespace sysinfo
