// Shared libraries opened at run time. A bare name never goes through the
// loader's own search (which honours LD_LIBRARY_PATH and the current
// folder): it is looked up in the system library folders only, and a file
// is taken only when nobody but root can have placed or changed it.
#pragma once

#include <string>
#include <vector>

namespace library {

// /lib, /usr/lib and their folders for this machine's architecture.
const std::vector<std::string> &systemFolders();

// The real path of folder/name for the first folder where it passes
// isTrusted; empty when none does.
std::string findTrusted(const std::string &name, const std::vector<std::string> &folders);

// True when path resolves to a regular file inside one of the folders (after
// every link), owned by root and writable by neither group nor others.
bool isTrusted(const std::string &path, const std::vector<std::string> &folders, std::string *realPath);

// True when path is absolute and resolves (after every link) to a regular
// file that, like its folder, is owned by root and writable by neither
// group nor others.
bool isTrustedPath(const std::string &path, std::string *realPath);

// Opens a library: a name without a slash from the system folders, an
// absolute path when isTrustedPath holds. A relative path is refused, as it
// would depend on the working folder. Null when it does not load.
void *open(const std::string &nameOrPath);

// The address of an exported symbol, or null.
void *symbol(void *library, const char *name);

}  // namespace library
