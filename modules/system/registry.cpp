// System.getRegistry, enumRegistry, setRegistry and delRegistry: registry
// requests on the file-backed registry. The keyWow64 view has no meaning
// there, as every program of the machine sees the same store.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/builtin.h"
#include "platform/registry/registry.h"
#include "system.h"

using system_module::api;
using system_module::utf8Property;

namespace {

// Data past this size is not read, as the reading buffer holds no more.
const size_t kMaxValueBytes = 4096;

// Integers the original engine kept as small integers were written as dwords.
const double kMaxDwordNumber = 1073741823;

struct Request {
    bool hasRoot = false;
    registry::Root root = registry::Root::localMachine;
    std::string path;
    std::string key;
};

// The first root name the text contains selects that root.
bool rootNamed(const std::string &text, registry::Root *root) {
    static const struct {
        const char *name;
        registry::Root root;
    } kRoots[] = {
        {"HKEY_CLASSES_ROOT", registry::Root::classes},
        {"HKEY_CURRENT_USER", registry::Root::currentUser},
        {"HKEY_LOCAL_MACHINE", registry::Root::localMachine},
        {"HKEY_USERS", registry::Root::users},
        {"HKEY_CURRENT_CONFIG", registry::Root::currentConfig},
    };
    for (const auto &entry : kRoots) {
        if (text.find(entry.name) == std::string::npos) continue;
        *root = entry.root;
        return true;
    }
    return false;
}

// False (with the error reported) when the request is undefined; any other
// value that is no object reads as one with every field at its default.
bool readRequest(HostContext *cx, int argc, const HostValue *argv, Request *request) {
    if (system_module::isAbsent(cx, argc, argv, 0)) {
        api->JS_ReportError(cx, "System: regRequest is undefined");
        return false;
    }
    std::string root = api->readStringProperty(cx, argv[0], "root", "HKEY_LOCAL_MACHINE");
    request->hasRoot = rootNamed(root, &request->root);
    request->path = utf8Property(cx, argv[0], "path");
    request->key = utf8Property(cx, argv[0], "key");
    return true;
}

std::string littleEndian(uint32_t n) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(n >> (8 * i));
    return bytes;
}

// A text value's data: UTF-16LE with its terminating NUL.
std::string textData(const std::u16string &text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes + std::string(2, '\0');
}

registry::Value valueToWrite(HostContext *cx, HostValue value) {
    registry::Value out;
    if (host::isNumber(cx, value)) {
        double d = api->valueToNumber(cx, value);
        if (std::trunc(d) == d && std::fabs(d) <= kMaxDwordNumber) {
            out.type = registry::ValueType::dword;
            out.data = littleEndian(static_cast<uint32_t>(static_cast<int32_t>(d)));
            return out;
        }
    }
    std::u16string text;
    if (!host::isUndefined(cx, value))
        text = reinterpret_cast<const char16_t *>(api->valueToWide(cx, value));
    out.data = textData(text);
    return out;
}

// The value as scripts read it; false for types and sizes that read as missing.
bool makeReadValue(HostContext *cx, const registry::Value &value, HostValue *rval) {
    if (value.data.size() > kMaxValueBytes) return false;
    if (value.type == registry::ValueType::dword) {
        uint32_t n = 0;
        for (size_t i = 0; i < 4 && i < value.data.size(); ++i)
            n |= static_cast<uint32_t>(static_cast<unsigned char>(value.data[i])) << (8 * i);
        *rval = api->makeNumber(cx, n);
        return true;
    }
    if (value.type != registry::ValueType::string) return false;
    std::u16string text;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
        char16_t c = static_cast<unsigned char>(value.data[i]) | static_cast<unsigned char>(value.data[i + 1]) << 8;
        if (!c) break;
        text += c;
    }
    *rval = api->makeString(cx, nullptr, reinterpret_cast<const HostWide *>(text.c_str()));
    return true;
}

}  // namespace

// System.getRegistry(regRequest) -> number, string or the request's def
int system_getRegistry(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    Request request;
    if (!readRequest(cx, argc, argv, &request)) return 0;
    *rval = api->readProperty(cx, argv[0], "def");
    if (!request.hasRoot) return 1;
    registry::Value value;
    // The store's lock may be held by a writer of another process.
    int rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = registry::readValue(request.root, request.path, request.key, &value);
    }
    HostValue read;
    if (rc == 0 && makeReadValue(cx, value, &read)) *rval = read;
    return 1;
}

// System.enumRegistry(regRequest) -> [subkey names] or undefined
int system_enumRegistry(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    Request request;
    if (!readRequest(cx, argc, argv, &request)) return 0;
    if (!request.hasRoot) return 1;
    std::vector<std::string> names;
    int rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = registry::listSubkeys(request.root, request.path, &names);
    }
    if (rc != 0) return 1;
    HostValue list = api->JS_NewArrayObject(cx, 0, nullptr);
    for (size_t i = 0; i < names.size(); ++i)
        api->JS_SetElement(cx, list, static_cast<unsigned>(i), host::makeUtf8(cx, names[i]));
    *rval = list;
    return 1;
}

// System.setRegistry(regRequest) -> bool
int system_setRegistry(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    Request request;
    if (!readRequest(cx, argc, argv, &request)) return 0;
    bool written = false;
    if (request.hasRoot) {
        registry::Value value = valueToWrite(cx, api->readProperty(cx, argv[0], "value"));
        {
            HostUnlocked unlocked(api, cx);
            written = registry::writeValue(request.root, request.path, request.key, value) == 0;
        }
    }
    *rval = host::makeBoolean(cx, written);
    return 1;
}

// System.delRegistry(regRequest) -> bool; an empty key deletes the key itself
int system_delRegistry(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    Request request;
    if (!readRequest(cx, argc, argv, &request)) return 0;
    bool deleted = false;
    if (request.hasRoot) {
        int rc;
        {
            HostUnlocked unlocked(api, cx);
            rc = request.key.empty() ? registry::deleteKey(request.root, request.path)
                                     : registry::deleteValue(request.root, request.path, request.key);
        }
        deleted = rc == 0;
    }
    *rval = host::makeBoolean(cx, deleted);
    return 1;
}
