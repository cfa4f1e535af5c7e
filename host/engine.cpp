/*
 * Owns the single Duktape heap and hands out contexts, which are threads of that heap sharing its
 * global object. A context may touch the heap only inside a request: the outermost beginRequest
 * takes the engine lock, the matching endRequest drops it, and suspendRequest and resumeRequest
 * open a gap in between for a thread that waits. Per-context state lives in a map with a mutex of
 * its own, so it can be looked up before the engine lock is held.
 */
#include "engine.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "builtin.h"
#include "engine_heap.h"

namespace host {

namespace {

struct Engine {
    duk_context *main = nullptr;
    duk_context *reserve = nullptr;  // makes contexts; never runs script
    HeapLock lock;
    std::mutex statesMutex;
    // Guarded by statesMutex. Each state has its own allocation, so a reference from contextState
    // outlives the mutex and other contexts' coming and going, until its own context is destroyed.
    std::map<duk_context *, std::unique_ptr<ContextState>> states;
    unsigned long nextContextId = 0;
};

Engine engine;

void *engineAlloc(void *heap, duk_size_t size) { return static_cast<EngineHeap *>(heap)->allocate(size); }

void *engineRealloc(void *heap, void *block, duk_size_t size) {
    return static_cast<EngineHeap *>(heap)->reallocate(block, size);
}

void engineFree(void *heap, void *block) { static_cast<EngineHeap *>(heap)->release(block); }

// Errors escape to here only outside every protected call, which the host
// never leaves; stop loudly rather than abort without a word.
void fatalHandler(void *, const char *msg) {
    std::fprintf(stderr, "tarvo: fatal engine error: %s\n", msg ? msg : "(no message)");
    // _exit skips the usual flushing of streams, so it is done here. Duktape does not allow this
    // handler to return.
    std::fflush(nullptr);
    _exit(70);
}

ContextState &registerState(duk_context *ctx, const std::string &stashKey) {
    std::lock_guard<std::mutex> guard(engine.statesMutex);
    auto &slot = engine.states[ctx];
    if (!slot) slot.reset(new ContextState());
    slot->ctx = ctx;
    slot->stashKey = stashKey;
    return *slot;
}

}  // namespace

bool createEngine() {
    if (engine.main) return true;
    // Test seam: a smaller budget (0 makes the engine impossible to create).
    if (const char *text = std::getenv("TARVO_HEAP_BUDGET")) engineHeap().setBudget(std::strtoull(text, nullptr, 10));
    engine.main = duk_create_heap(engineAlloc, engineRealloc, engineFree, &engineHeap(), fatalHandler);
    if (!engine.main) return false;
    registerState(engine.main, "");
    duk_push_thread(engine.main);
    engine.reserve = duk_get_context(engine.main, -1);
    // The heap stash keeps the reserve thread reachable; once popped from the main stack it could
    // otherwise be collected while engine.reserve still points at it.
    duk_push_heap_stash(engine.main);
    duk_dup(engine.main, -2);
    duk_put_prop_string(engine.main, -2, "reserveContext");
    duk_pop_2(engine.main);
    return true;
}

void destroyEngine() {
    if (!engine.main) return;
    // Destroying the heap can run finalizers, so the context states are cleared only afterwards.
    duk_destroy_heap(engine.main);
    engine.main = nullptr;
    engine.reserve = nullptr;
    std::lock_guard<std::mutex> guard(engine.statesMutex);
    engine.states.clear();
}

bool engineExists() { return engine.main != nullptr; }

duk_context *mainContext() { return engine.main; }

ContextState &contextState(duk_context *ctx) {
    {
        // The inner block releases the mutex before registerState locks it again; it is not
        // recursive.
        std::lock_guard<std::mutex> guard(engine.statesMutex);
        auto found = engine.states.find(ctx);
        if (found != engine.states.end()) return *found->second;
    }
    // A thread the host did not make (a script coroutine): track it anyway.
    return registerState(ctx, "");
}

HostContext *createContext() {
    if (!engine.main) return nullptr;
    engine.lock.lock();
    duk_context *reserve = engine.reserve;
    duk_context *ctx = nullptr;
    if (duk_check_stack(reserve, 2)) {
        duk_push_thread(reserve);
        ctx = duk_get_context(reserve, -1);
        // The number only grows, so a destroyed context's key is not given to a later one.
        std::string key = "context" + std::to_string(++engine.nextContextId);
        duk_push_heap_stash(reserve);
        duk_dup(reserve, -2);
        duk_put_prop_string(reserve, -2, key.c_str());
        duk_pop_2(reserve);
        registerState(ctx, key);
    }
    engine.lock.unlock();
    return hostContext(ctx);
}

void destroyContext(HostContext *cx) {
    duk_context *ctx = duk(cx);
    if (!ctx || ctx == engine.main) return;
    std::string key;
    {
        std::lock_guard<std::mutex> guard(engine.statesMutex);
        auto found = engine.states.find(ctx);
        if (found == engine.states.end()) return;
        key = found->second->stashKey;
        engine.states.erase(found);
    }
    // statesMutex is free again by now. createContext takes it while holding the engine lock, so
    // waiting for the engine lock with it held could deadlock. Without its stash entry the thread
    // can be collected.
    engine.lock.lock();
    duk_push_heap_stash(engine.reserve);
    duk_del_prop_string(engine.reserve, -1, key.c_str());
    duk_pop(engine.reserve);
    engine.lock.unlock();
}

// Requests nest by count: two begins and two ends lock once, at 0 to 1, and unlock once, at 1 to
// 0.
void beginRequest(HostContext *cx) {
    ContextState &state = contextState(duk(cx));
    if (state.depth++ == 0) engine.lock.lock();
}

void endRequest(HostContext *cx) {
    ContextState &state = contextState(duk(cx));
    if (state.depth <= 0) return;
    if (--state.depth == 0) {
        // Copies made outside any native last until here, so their pointers must not be used after
        // the outermost request.
        state.base.bytes.clear();
        state.base.wides.clear();
        engine.lock.unlock();
    }
}

// Leaves all nested levels at once and returns their number for resumeRequest: at depth 3 it
// unlocks once and returns 3. Collecting and duk_suspend come first, as both need the heap while
// it is still locked.
int suspendRequest(HostContext *cx) {
    ContextState &state = contextState(duk(cx));
    int depth = state.depth;
    if (depth == 0) return 0;
    collectAfterGrowth(cx);
    duk_suspend(state.ctx, &state.saved);
    state.depth = 0;
    engine.lock.unlock();
    return depth;
}

void resumeRequest(HostContext *cx, int depth) {
    if (depth <= 0) return;
    ContextState &state = contextState(duk(cx));
    // The lock must be held again before duk_resume touches the shared heap.
    engine.lock.lock();
    duk_resume(state.ctx, &state.saved);
    state.depth = depth;
}

size_t liveContextCount() {
    std::lock_guard<std::mutex> guard(engine.statesMutex);
    size_t count = 0;
    for (const auto &entry : engine.states)
        if (!entry.second->stashKey.empty()) ++count;
    return count;
}

}  // namespace host
