// What the bindings of the built-in modules share: the engine's number
// conversions, byte and UTF-8 texts, result properties and buffers counted
// against the heap budget. All of it goes through the host API table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_api.h"

namespace host {

// A number as the engine's ToInt32 and ToUint32 give it (NaN and the
// infinities give 0).
int32_t toInt32(double d);
uint32_t toUint32(double d);

// The value's bytes, one per character, as many as the copy holds.
std::string bytesOf(HostContext *cx, HostValue v);
// A script text (path, command line, name) as UTF-8, the form the operating
// system takes.
std::string utf8Of(HostContext *cx, HostValue v);
// A property's text the same way; empty (and *present false) when undefined.
std::string utf8Property(HostContext *cx, HostValue obj, const char *name, bool *present = nullptr);
HostValue makeUtf8(HostContext *cx, const std::string &utf8);

// Result properties: enumerable, and read-only for defineReadOnly.
void defineReadOnly(HostContext *cx, HostValue obj, const char *name, HostValue value);
void defineField(HostContext *cx, HostValue obj, const char *name, HostValue value);

// One code a class's errors carry (reportErrorWithCode), by name.
struct ErrorName {
    const char *name;
    int code;
};

// <className>.error.<name>: the codes, so that a script tests a failure
// against a name rather than a number or the message's text.
void defineErrorNames(HostContext *cx, const char *className, const ErrorName *names, size_t count);

// The most the engine heap may hold, in bytes (engine_heap.cpp).
size_t heapBudget();

// A buffer from the engine's allocator, so that it counts against the heap
// budget. An empty one means the engine refused; "<method>: out of memory"
// is then reported when a method is named.
class EngineBuffer {
public:
    EngineBuffer(HostContext *cx, size_t size, const char *method = nullptr);
    ~EngineBuffer();
    EngineBuffer(const EngineBuffer &) = delete;
    EngineBuffer &operator=(const EngineBuffer &) = delete;
    char *data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    HostContext *cx_;
    char *data_;
};

}  // namespace host
