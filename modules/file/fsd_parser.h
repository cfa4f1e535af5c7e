// The package directory text: the source form of one object literal whose
// keys are member paths and whose values are flat object literals of
// numbers, strings and booleans, as in
//   ({'scripts/run.js':{size:812, csize:401, time:1700000000000, module:"app"}})
// It is parsed here, never evaluated, so that member order is the text's
// order and no script runs from it. Characters are bytes 0 to 255.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace file_module {

struct FsdValue {
    enum Kind { Number, String, Boolean } kind = Number;
    double number = 0;
    std::string text;
    bool flag = false;
};

struct FsdEntry {
    std::string path;
    std::vector<std::pair<std::string, FsdValue>> properties;  // in text order

    const FsdValue *find(const std::string &name) const;
};

// False when the text is not such a literal; entries keep the text's order.
bool parseFsd(const std::string &text, std::vector<FsdEntry> &entries);

}  // namespace file_module
