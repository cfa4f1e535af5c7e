// The Linux form of the driver package: a udev rule file copied into the
// rules folder, and removed from it again.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/whole_file.h"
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

// The rule as it would be written: rewriting it at every start would need
// /etc writable by the service.
bool isInstalled(const std::string &path, const std::string &content) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 07777) != 0644)
        return false;
    std::string installed;
    return readAll(path, &installed) == 0 && installed == content;
}

}  // namespace

std::string rulesFolder() {
    const char *folder = std::getenv("TARVO_UDEV_RULES_DIR");
    if (folder && *folder) return folder;
    return simulatedBackend() ? std::string() : "/etc/udev/rules.d";
}

// The copy's temporary name does not end in ".rules": udev never reads half
// a rule file.
int installRules(const std::string &ruleFile) {
    std::string name = baseName(ruleFile);
    if (name.empty()) return -EINVAL;
    std::string content;
    int rc = readAll(ruleFile, &content);
    std::string folder = rulesFolder();
    if (rc != 0 || folder.empty()) return rc;
    std::string path = folder + "/" + name;
    return isInstalled(path, content) ? 0 : file::replaceWholeFile(path, content, 0644);
}

int removeRules(const std::string &ruleFile) {
    std::string name = baseName(ruleFile);
    if (name.empty()) return -EINVAL;
    std::string folder = rulesFolder();
    if (folder.empty()) return 0;
    return ::unlink((folder + "/" + name).c_str()) == 0 ? 0 : -errno;
}

}  // namespace usb
