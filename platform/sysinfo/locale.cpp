// The C runtime's locale, which the labels loader reads the language from.
#include <clocale>

#include "sysinfo.h"

namespace sysinfo {

std::string useLocale(const char *name) {
    std::setlocale(LC_ALL, name ? name : "");
    const char *now = std::setlocale(LC_ALL, nullptr);
    std::string chosen = now ? now : "C";
    // Numbers keep the "." the host's own formatting and parsing rely on.
    std::setlocale(LC_NUMERIC, "C");
    return chosen;
}

}  // namespace sysinfo
