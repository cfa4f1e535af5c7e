// The Mutex class: an unnamed lock that script threads share. It is
// re-entrant for its owner, waited on with the engine request left, and
// robust: a lock whose owner thread ended is taken over, not lost. Its
// owner may wait on it for a notify, as on a condition variable.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <thread>

#include "host/binding.h"
#include "host/builtin.h"

namespace {

const HostApi *api;

struct MutexRecord {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    // The owner and its count of locks, changed only by the owner: unlock
    // answers a non-owner without touching the mutex, and the finalizer
    // destroys only a mutex that nobody holds.
    std::atomic<std::thread::id> owner{};
    std::atomic<int> holds{0};
};

bool createMutex(MutexRecord &record) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(&record.mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    if (!ok) return false;
    pthread_condattr_t conditionAttributes;
    ok = pthread_condattr_init(&conditionAttributes) == 0 &&
         pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC) == 0 &&
         pthread_cond_init(&record.changed, &conditionAttributes) == 0;
    pthread_condattr_destroy(&conditionAttributes);
    if (!ok) pthread_mutex_destroy(&record.mutex);
    return ok;
}

timespec monotonicAfter(int32_t ms) {
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += ms / 1000;
    at.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

// new Mutex()
int mutex_construct(HostContext *cx, HostValue self, int, const HostValue *, HostValue *) {
    MutexRecord *record = new MutexRecord();
    if (!createMutex(*record)) {
        delete record;
        api->JS_ReportError(cx, "Mutex: Unable to create Mutex object");
        return 0;
    }
    if (!api->JS_SetPrivate(cx, self, record)) {
        pthread_mutex_destroy(&record->mutex);
        delete record;
        return 1;
    }
    // Only for display: the record's address stands in for a handle.
    double handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
    host::defineReadOnly(cx, self, "handle", api->makeNumber(cx, handle));
    return 1;
}

// Takes a mutex that pthread_mutex_lock or _trylock answered rc for: 1 when
// the calling thread now owns it, else 0.
int takeLocked(MutexRecord &record, int rc) {
    if (rc == EOWNERDEAD) {
        // Abandoned by a thread that ended holding it: ours now, once.
        pthread_mutex_consistent(&record.mutex);
        record.holds = 0;
        rc = 0;
    }
    if (rc != 0) return 0;
    record.owner = std::this_thread::get_id();
    ++record.holds;
    return 1;
}

// Mutex.lock() -> 1 when the calling thread now owns it, else 0. A free
// mutex is taken at once; only a wait for one leaves the engine request, so
// that taking a free one hands the engine to no other thread.
int mutex_lock(HostContext *cx, HostValue self, int, const HostValue *, HostValue *rval) {
    MutexRecord *record = static_cast<MutexRecord *>(api->JS_GetPrivate(cx, self));
    int owned = 0;
    if (record) {
        int rc = pthread_mutex_trylock(&record->mutex);
        if (rc != EBUSY) {
            owned = takeLocked(*record, rc);
        } else {
            HostUnlocked unlocked(api, cx);
            owned = takeLocked(*record, pthread_mutex_lock(&record->mutex));
        }
    }
    *rval = api->makeNumber(cx, owned);
    return 1;
}

// Mutex.unlock() -> 1 when released, 0 when the caller does not own it
int mutex_unlock(HostContext *cx, HostValue self, int, const HostValue *, HostValue *rval) {
    MutexRecord *record = static_cast<MutexRecord *>(api->JS_GetPrivate(cx, self));
    int released = 0;
    if (record) {
        if (record->owner == std::this_thread::get_id() && record->holds > 0) {
            if (--record->holds == 0) record->owner = std::thread::id();
            released = pthread_mutex_unlock(&record->mutex) == 0;
        }
    }
    *rval = api->makeNumber(cx, released);
    return 1;
}

// Mutex.wait(msDelay) -> 1 when notified, 0 after the delay, -1 when the
// caller does not hold the mutex exactly once (a nested hold could not be
// released for the others). The mutex is released while waiting.
int mutex_wait(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    MutexRecord *record = static_cast<MutexRecord *>(api->JS_GetPrivate(cx, self));
    double delay = api->valueToNumber(cx, argv[0]);
    int32_t ms = delay > 0 ? static_cast<int32_t>(delay < 2147483647.0 ? delay : 2147483647.0) : 0;
    int result = -1;
    if (record && record->owner == std::this_thread::get_id() && record->holds == 1) {
        timespec until = monotonicAfter(ms);
        record->holds = 0;
        record->owner = std::thread::id();
        int rc;
        {
            HostUnlocked unlocked(api, cx);
            rc = pthread_cond_timedwait(&record->changed, &record->mutex, &until);
            if (rc == EOWNERDEAD) pthread_mutex_consistent(&record->mutex);
        }
        record->owner = std::this_thread::get_id();
        record->holds = 1;
        result = rc == ETIMEDOUT ? 0 : 1;
    }
    *rval = api->makeNumber(cx, result);
    return 1;
}

// Mutex.notify(): wakes every thread waiting on the mutex
int mutex_notify(HostContext *cx, HostValue self, int, const HostValue *, HostValue *) {
    MutexRecord *record = static_cast<MutexRecord *>(api->JS_GetPrivate(cx, self));
    if (record) pthread_cond_broadcast(&record->changed);
    return 1;
}

// May run on any thread: a mutex still held by someone is left behind,
// since only its owner may release it.
void mutex_finalize(HostContext *cx, HostValue self) {
    MutexRecord *record = static_cast<MutexRecord *>(api->JS_GetPrivate(cx, self));
    if (!record) return;
    api->JS_SetPrivate(cx, self, nullptr);
    if (record->holds == 0 && pthread_mutex_destroy(&record->mutex) == 0) {
        pthread_cond_destroy(&record->changed);
        delete record;
    }
}

const HostFunctionSpec kMutexMethods[] = {
    {"lock", mutex_lock, 1, 0, "Mutex.lock()"},
    {"unlock", mutex_unlock, 0, 0, "Mutex.unlock()"},
    {"wait", mutex_wait, 1, 1, "Mutex.wait(<msDelay>)"},
    {"notify", mutex_notify, 0, 0, "Mutex.notify()"},
    {nullptr, nullptr, 0, 0, nullptr},
};

}  // namespace

void registerMutex(HostContext *cx, const HostApi *hostApi) {
    api = hostApi;
    api->defineClass(cx, "Mutex", mutex_construct, 0, nullptr, kMutexMethods, nullptr, nullptr, mutex_finalize);
}
