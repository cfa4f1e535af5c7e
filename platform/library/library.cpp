/*
 * Turns a requested library into a real path, judges the file at that path and passes the same
 * path to dlopen, so a link is judged by what it leads to. Bare names go through findTrusted and
 * the system folders, names with a slash through isTrustedPath. An empty string stands for refusal
 * throughout, and open turns it into null.
 */
#include "library.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>

#ifndef TARVO_LIBRARY_ARCH
#define TARVO_LIBRARY_ARCH "x86_64-linux-gnu"
#endif

namespace library {

namespace {

std::string realPathOf(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Folders are resolved as well, because path already is: where /lib links to /usr/lib, the
// unresolved name would match nothing. The added slash keeps /usr/lib from matching
// /usr/library/x.so.
bool isInside(const std::string &path, const std::vector<std::string> &folders) {
    for (const std::string &folder : folders) {
        std::string root = realPathOf(folder);
        if (root.empty()) continue;
        if (root.back() != '/') root += '/';
        if (path.compare(0, root.size(), root) == 0) return true;
    }
    return false;
}

bool isRootsAlone(const std::string &path, bool regular) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || (regular && !S_ISREG(st.st_mode))) return false;
    return st.st_uid == 0 && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

std::string folderOf(const std::string &real) {
    std::string::size_type slash = real.rfind('/');
    // For "/x.so" the slash is at 0 and a plain substr would give an empty name instead of the
    // root folder.
    return slash == 0 ? "/" : real.substr(0, slash);
}

}  // namespace

const std::vector<std::string> &systemFolders() {
    static const std::vector<std::string> folders{
        "/lib/" TARVO_LIBRARY_ARCH, "/usr/lib/" TARVO_LIBRARY_ARCH, "/lib", "/usr/lib"};
    return folders;
}

bool isTrusted(const std::string &path, const std::vector<std::string> &folders, std::string *realPath) {
    std::string real = realPathOf(path);
    if (real.empty() || !isInside(real, folders) || !isRootsAlone(real, true)) return false;
    if (realPath) *realPath = real;
    return true;
}

bool isTrustedPath(const std::string &path, std::string *realPath) {
    if (path.empty() || path[0] != '/') return false;
    std::string real = realPathOf(path);
    if (real.empty() || !isRootsAlone(real, true) || !isRootsAlone(folderOf(real), false)) return false;
    if (realPath) *realPath = real;
    return true;
}

std::string findTrusted(const std::string &name, const std::vector<std::string> &folders) {
    std::string real;
    for (const std::string &folder : folders)
        if (isTrusted(folder + "/" + name, folders, &real)) return real;
    // Each candidate is checked against all the folders, so a link in one that leads into another
    // still passes.
    return std::string();
}

void *open(const std::string &nameOrPath) {
    std::string path;
    if (nameOrPath.find('/') == std::string::npos) path = findTrusted(nameOrPath, systemFolders());
    else if (!isTrustedPath(nameOrPath, &path)) path.clear();
    // RTLD_NOW makes a library with unresolved functions fail here, not at a later call;
    // RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
    return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *symbol(void *library, const char *name) { return dlsym(library, name); }

}  // namespace library
