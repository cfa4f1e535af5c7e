// Keys are folders named as their creator spelled them and found again
// without regard to case, as the registry's own names are.
#include "registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/text.h"
#include "values_file.h"

namespace registry {

namespace {

// Holds "..", like the values file, so it is never taken for a key.
const char kLockFileName[] = "..lock";

// These names are the layout on disk: after a change, keys stored under the old name are no longer
// found.
const char *rootFolderName(Root root) {
    switch (root) {
    case Root::classes: return "classes_root";
    case Root::currentUser: return "current_user";
    case Root::localMachine: return "local_machine";
    case Root::users: return "users";
    case Root::currentConfig: return "current_config";
    }
    return "";
}

// Any name with two dots in a row is refused, a..b included, which also keeps the values file and
// the lock file out of subkeyFolders.
bool isKeyName(const std::string &name) {
    return name != "." && name.find("..") == std::string::npos && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

int splitPath(const std::string &path, std::vector<std::string> *names) {
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        if (!name.empty()) {
            if (!isKeyName(name)) return -EINVAL;
            names->push_back(name);
        }
        start = end + 1;
    }
    return 0;
}

// Both matching and sorting use this form, so names that sameName finds equal also sort as equal.
std::u16string folded(const std::string &name) { return text::upperCased(text::utf8ToWide(name)); }

bool sameName(const std::string &a, const std::string &b) { return folded(a) == folded(b); }

bool isDirectory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class Folder {
public:
    // opendir may fail, so callers ask isOpen before next, which would otherwise pass a null
    // pointer to readdir.
    explicit Folder(const std::string &path) : dir_(opendir(path.c_str())) {}
    ~Folder() {
        if (dir_) closedir(dir_);
    }
    bool isOpen() const { return dir_ != nullptr; }
    // The next entry other than "." and "..", or false at the end.
    bool next(std::string *name) {
        while (dirent *entry = readdir(dir_)) {
            *name = entry->d_name;
            if (*name != "." && *name != "..") return true;
        }
        return false;
    }

private:
    DIR *dir_;
};

// The subkey folders of a key: the entries that are folders with key names.
std::vector<std::string> subkeyFolders(const std::string &folder) {
    std::vector<std::string> names;
    Folder dir(folder);
    std::string name;
    while (dir.isOpen() && dir.next(&name))
        if (isKeyName(name) && isDirectory(folder + "/" + name)) names.push_back(name);
    return names;
}

// The folder of a key's subkey: its exact spelling first, then any other case.
bool findSubkey(const std::string &folder, const std::string &name, std::string *found) {
    // The exact spelling wins when two folders differ only in case, and it spares reading the
    // whole folder.
    if (isDirectory(folder + "/" + name)) {
        *found = folder + "/" + name;
        return true;
    }
    for (const std::string &candidate : subkeyFolders(folder)) {
        if (!sameName(candidate, name)) continue;
        *found = folder + "/" + candidate;
        return true;
    }
    return false;
}

// A folder that already exists counts as made, so another process creating it first does no harm.
int makeFolder(const std::string &path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST ? 0 : -errno; }

// The folder with its missing parents.
int makeFolders(const std::string &path) {
    // Starting at 1 steps over the leading slash: /a/b makes /a in the loop and /a/b after it.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (int rc = makeFolder(path.substr(0, slash))) return rc;
    }
    return makeFolder(path);
}

// The key's folder; with create, the root's folder and missing keys on the
// way are made (the store folder must exist).
int keyFolder(Root root, const std::string &path, bool create, std::string *folder) {
    std::vector<std::string> names;
    // The whole path is checked before the disk is touched.
    if (int rc = splitPath(path, &names)) return rc;
    *folder = storeFolder() + "/" + rootFolderName(root);
    if (create) {
        if (int rc = makeFolder(*folder)) return rc;
    } else if (!isDirectory(*folder)) {
        return -ENOENT;
    }
    for (const std::string &name : names) {
        std::string next;
        // A missing key takes the caller's spelling, an existing one keeps its own: with Software
        // on disk, software\New is made as Software/New. The creating path runs under the writers'
        // lock, so two writers cannot add the same key in two spellings.
        if (!findSubkey(*folder, name, &next)) {
            if (!create) return -ENOENT;
            next = *folder + "/" + name;
            if (int rc = makeFolder(next)) return rc;
        }
        *folder = next;
    }
    return 0;
}

// Serialises writers of every process on the store's lock file.
class WriterLock {
public:
    WriterLock() {
        std::string store = storeFolder();
        // The store is not created here, so deleting from a store that does not exist fails with
        // -ENOENT and leaves no folder behind.
        if (!isDirectory(store)) {
            rc_ = -ENOENT;
            return;
        }
        // Each WriterLock opens the file itself, and flock belongs to that opening, so threads of
        // one process exclude each other too. A thread that already holds one must not take
        // another: it would wait for itself.
        fd_ = open((store + "/" + kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            rc_ = -errno;
            return;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            rc_ = -errno;
            return;
        }
    }
    ~WriterLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    int status() const { return rc_; }

private:
    int fd_ = -1;
    int rc_ = 0;
};

std::vector<NamedValue>::iterator findValue(std::vector<NamedValue> &values, const std::string &name) {
    return std::find_if(values.begin(), values.end(),
                        [&name](const NamedValue &entry) { return sameName(entry.name, name); });
}

// Only the values file, or leftovers of an interrupted write, may remain.
bool holdsOnlyValues(const std::string &folder) {
    // rfind from position 0 tests for a prefix, so ..values with any ending passes. A folder that
    // cannot be opened counts as not empty, and deleteKey then leaves it alone.
    Folder dir(folder);
    std::string name;
    while (dir.isOpen() && dir.next(&name))
        if (name.rfind(kValuesFileName, 0) != 0 || isDirectory(folder + "/" + name)) return false;
    return dir.isOpen();
}

// Unlinks each entry it meets without looking at names, so holdsOnlyValues must have passed first,
// under the same lock.
int removeValueFiles(const std::string &folder) {
    Folder dir(folder);
    std::string name;
    while (dir.isOpen() && dir.next(&name))
        if (unlink((folder + "/" + name).c_str()) != 0) return -errno;
    return 0;
}

// Changes a key's values under the writers' lock: load, edit, store whole.
template <class Edit>
int editValues(Root root, const std::string &path, bool create, Edit edit) {
    // The lock spans load, edit and store: otherwise two writers could load the same list and the
    // later store would undo the earlier change. An edit that returns non-zero leaves the file as
    // it was.
    WriterLock lock;
    if (lock.status()) return lock.status();
    std::string folder;
    if (int rc = keyFolder(root, path, create, &folder)) return rc;
    std::vector<NamedValue> values;
    if (int rc = loadValues(folder, &values)) return rc;
    if (int rc = edit(values)) return rc;
    return storeValues(folder, values);
}

}  // namespace

std::string storeFolder() {
    const char *root = std::getenv("TARVO_REGISTRY_ROOT");
    return root && *root ? root : "/var/lib/qzv-qhy/registry";
}

int readValue(Root root, const std::string &path, const std::string &name, Value *value) {
    std::string folder;
    if (int rc = keyFolder(root, path, false, &folder)) return rc;
    std::vector<NamedValue> values;
    if (int rc = loadValues(folder, &values)) return rc;
    auto found = findValue(values, name);
    if (found == values.end()) return -ENOENT;
    *value = found->value;
    return 0;
}

int listSubkeys(Root root, const std::string &path, std::vector<std::string> *names) {
    std::string folder;
    if (int rc = keyFolder(root, path, false, &folder)) return rc;
    *names = subkeyFolders(folder);
    std::sort(names->begin(), names->end(),
              [](const std::string &a, const std::string &b) { return folded(a) < folded(b); });
    return 0;
}

int writeValue(Root root, const std::string &path, const std::string &name, const Value &value) {
    std::vector<std::string> names;
    if (int rc = splitPath(path, &names)) return rc;  // a refused path makes no folder
    // Has to come before editValues, whose WriterLock refuses a missing store.
    if (int rc = makeFolders(storeFolder())) return rc;
    return editValues(root, path, true, [&](std::vector<NamedValue> &values) {
        auto found = findValue(values, name);
        if (found != values.end()) found->value = value;  // the name keeps its first spelling
        else values.push_back(NamedValue{name, value});
        return 0;
    });
}

// Removing the last value leaves the key in place: storeValues deletes just the file.
int deleteValue(Root root, const std::string &path, const std::string &name) {
    return editValues(root, path, false, [&](std::vector<NamedValue> &values) {
        auto found = findValue(values, name);
        if (found == values.end()) return -ENOENT;
        values.erase(found);
        return 0;
    });
}

int deleteKey(Root root, const std::string &path) {
    std::vector<std::string> names;
    if (int rc = splitPath(path, &names)) return rc;
    // No names, as in an empty path or a lone backslash, means the root key itself.
    if (names.empty()) return -EPERM;
    // Held from the check to the rmdir, so no other writer can add a subkey or value in between.
    WriterLock lock;
    if (lock.status()) return lock.status();
    std::string folder;
    if (int rc = keyFolder(root, path, false, &folder)) return rc;
    if (!holdsOnlyValues(folder)) return -ENOTEMPTY;
    if (int rc = removeValueFiles(folder)) return rc;
    return rmdir(folder.c_str()) == 0 ? 0 : -errno;
}

}  // namespace registry
