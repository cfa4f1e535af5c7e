// The file that holds one key's values. Internal to the registry layer.
#pragma once

#include <string>
#include <vector>

#include "registry.h"

namespace registry {

// Holds "..", which no key name may: it can never be taken for a subkey.
extern const char kValuesFileName[];

struct NamedValue {
    std::string name;
    Value value;
};

// A key without a values file has no values. 0 or -errno.
int loadValues(const std::string &keyFolder, std::vector<NamedValue> *values);
// Replaces the file whole (a new file renamed over it); no values, no file.
int storeValues(const std::string &keyFolder, const std::vector<NamedValue> &values);

}  // namespace registry
