/*
 * Reduces a URL to its origin if it is http or https on this machine's loopback host, and gives an
 * empty string otherwise.
 */
#include "web_window.h"

namespace ui {

std::string loopbackOrigin(const std::string &url) {
    size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return "";
    std::string scheme = url.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https") return "";
    size_t authorityEnd = url.find_first_of("/?#", schemeEnd + 3);
    std::string origin = url.substr(0, authorityEnd);
    std::string authority = origin.substr(schemeEnd + 3);
    if (authority.empty()) return "";
    if (authority.find('@') != std::string::npos) return "";
    // An unclosed bracket leaves the host empty, since npos + 1 is 0, and the next test refuses
    // it.
    std::string host = authority.front() == '[' ? authority.substr(0, authority.find(']') + 1)
                                                : authority.substr(0, authority.find(':'));
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return "";
    std::string rest = authority.substr(host.size());
    if (!rest.empty() && (rest[0] != ':' || rest.size() == 1 ||
                          rest.find_first_not_of("0123456789", 1) != std::string::npos))
        return "";
    return origin;
}

}  // namespace ui
