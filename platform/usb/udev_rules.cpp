// The Linux form of the driver package: a udev rule file copied into the
// rules folder, and removed from it again.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "usb.h"

namespace usb {

namespace {

constexpr size_t kMaxRuleFile = 1 << 20;

std::string baseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int readAll(const std::string &path, std::string *content) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && content->size() <= kMaxRuleFile) content->append(buffer, n);
    int rc = n < 0 ? -errno : content->size() > kMaxRuleFile ? -EFBIG : 0;
    ::close(fd);
    return rc;
}

// Written beside the target under a name udev does not read, then renamed,
// so that udev never sees half a rule file.
int writeReplacing(const std::string &target, const std::string &content) {
    std::string temporary = target + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -errno;
    int rc = ::fchmod(fd, 0644) == 0 ? 0 : -errno;
    for (size_t done = 0; rc == 0 && done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno != EINTR) rc = -errno;
        if (n > 0) done += static_cast<size_t>(n);
    }
    if (rc == 0 && ::fsync(fd) != 0) rc = -errno;
    if (::close(fd) != 0 && rc == 0) rc = -errno;
    if (rc == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) rc = -errno;
    if (rc != 0) ::unlink(temporary.c_str());
    return rc;
}

}  // namespace

std::string rulesFolder() {
    const char *folder = std::getenv("TARVO_UDEV_RULES_DIR");
    return folder && *folder ? folder : "/etc/udev/rules.d";
}

int installRules(const std::string &ruleFile) {
    std::string name = baseName(ruleFile);
    if (name.empty()) return -EINVAL;
    std::string content;
    int rc = readAll(ruleFile, &content);
    return rc != 0 ? rc : writeReplacing(rulesFolder() + "/" + name, content);
}

int removeRules(const std::string &ruleFile) {
    std::string name = baseName(ruleFile);
    if (name.empty()) return -EINVAL;
    return ::unlink((rulesFolder() + "/" + name).c_str()) == 0 ? 0 : -errno;
}

}  // namespace usb
