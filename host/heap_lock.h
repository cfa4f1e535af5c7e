// The engine admits one thread at a time. This lock hands the engine over
// in arrival order with one wake-up per release: with a plain mutex the
// releasing thread takes it back at once (a sleep(0) would let nobody in),
// and waking every waiter collapses with a thousand polling threads.
// The owning OS thread may take it again (nested contexts on one thread).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace host {

class HeapLock {
public:
    void lock();
    void unlock();
    bool heldByMe();

private:
    struct Waiter {
        std::condition_variable cv;
        bool granted = false;
    };
    std::mutex mutex_;
    std::deque<Waiter *> queue_;
    bool held_ = false;
    std::thread::id owner_;
    int count_ = 0;
};

}  // namespace host
