// The engine admits one thread at a time. This lock hands the engine over
// in arrival order with one wake-up per release: with a plain mutex the
// releasing thread takes it back at once (a sleep(0) would let nobody in),
// and waking every waiter collapses with a thousand polling threads.
// The owning OS thread may take it again (nested contexts on one thread).
// The hand-over notifies after its own mutex is released, so the thread it
// wakes does not go to sleep again on that mutex.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace host {

class HeapLock {
public:
    void lock();
    // Aborts when the calling thread does not hold the lock.
    void unlock();

private:
    // Shared by the waiter and the queue: the notify after the unlock may
    // come when the waiter, granted, has already left lock().
    struct Waiter {
        std::condition_variable cv;
        bool granted = false;
    };
    std::mutex mutex_;
    std::deque<std::shared_ptr<Waiter>> queue_;
    bool held_ = false;
    std::thread::id owner_;
    int count_ = 0;
};

}  // namespace host
