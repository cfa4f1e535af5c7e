// The one engine heap of the process: its memory budget, its lock, the
// contexts that share its global object, and the per-call state of natives.
#pragma once

#include <cstddef>
#include <forward_list>
#include <string>
#include <vector>

#include "duktape.h"
#include "heap_lock.h"
#include "host_api.h"

namespace host {

struct ClassRecord;

// State of one native call: copies handed out as bytes or wide texts, the
// class whose private data the native may see, the error it reported. The
// copies stay where they are as more are made, and an empty list allocates
// nothing: most calls make none.
struct NativeFrame {
    const ClassRecord *cls = nullptr;
    HostValue pending = HOST_NO_VALUE;
    std::forward_list<std::string> bytes;
    std::forward_list<std::u16string> wides;
};

struct ContextState {
    duk_context *ctx = nullptr;
    int depth = 0;
    // An opaque byte buffer to us; the engine stores an 8-byte aligned struct in it.
    alignas(alignof(std::max_align_t)) duk_thread_state saved;
    std::vector<NativeFrame *> frames;
    NativeFrame base;  // copies made outside any native, freed with the request
    std::string stashKey;

    NativeFrame &frame() { return frames.empty() ? base : *frames.back(); }
};

// Creates the heap; false when the engine cannot be created.
bool createEngine();
void destroyEngine();
bool engineExists();

duk_context *mainContext();
ContextState &contextState(duk_context *ctx);

HostContext *createContext();
void destroyContext(HostContext *cx);
void beginRequest(HostContext *cx);
void endRequest(HostContext *cx);
int suspendRequest(HostContext *cx);
void resumeRequest(HostContext *cx, int depth);

// engine_heap.cpp
size_t heapBytesInUse();
// Gives what the engine freed back to the system, not only to its allocators.
void returnFreeEngineMemory();
// Contexts made by createContext that are not destroyed yet.
size_t liveContextCount();

inline duk_context *duk(HostContext *cx) { return reinterpret_cast<duk_context *>(cx); }
inline HostContext *hostContext(duk_context *ctx) { return reinterpret_cast<HostContext *>(ctx); }

}  // namespace host
