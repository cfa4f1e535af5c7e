// The settings registry kept in files: one folder per key under a store
// folder, each key's values in one file beside its subkeys. Key and value
// names match without regard to case. Writers take one lock file, so that
// processes writing at the same time lose no update; readers need no lock
// because every values file is replaced whole by a rename.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace registry {

// The five top-level keys every path starts from.
enum class Root { classes, currentUser, localMachine, users, currentConfig };

// The kinds of data a value holds, numbered as the values file stores them.
enum class ValueType : uint32_t { string = 1, expandString = 2, binary = 3, dword = 4, multiString = 7 };

struct Value {
    ValueType type = ValueType::string;
    std::string data;  // raw bytes: UTF-16LE for texts, little-endian for a dword
};

// TARVO_REGISTRY_ROOT, or /var/lib/qzv-qhy/registry.
std::string storeFolder();

// A path is key names (UTF-8) separated by backslashes; empty names are
// skipped. A name holding "..", "/" or NUL, or the name ".", could leave the
// store or alias another key: such paths fail with -EINVAL. A value's name
// is empty for the key's default value.
// Every call returns 0 or -errno; a missing key or value is -ENOENT.
int readValue(Root root, const std::string &path, const std::string &name, Value *value);
// Subkey names sorted without regard to case.
int listSubkeys(Root root, const std::string &path, std::vector<std::string> *names);
// Creates the key and its missing parents.
int writeValue(Root root, const std::string &path, const std::string &name, const Value &value);
int deleteValue(Root root, const std::string &path, const std::string &name);
// Deletes a key with its values; a key with subkeys (-ENOTEMPTY) or a root
// key (-EPERM) stays.
int deleteKey(Root root, const std::string &path);

}  // namespace registry
