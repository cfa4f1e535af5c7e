#include "heap_lock.h"

#include <cstdio>
#include <cstdlib>

namespace host {

void HeapLock::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    std::thread::id me = std::this_thread::get_id();
    if (held_ && owner_ == me) {
        ++count_;
        return;
    }
    if (held_ || !queue_.empty()) {
        auto waiter = std::make_shared<Waiter>();
        queue_.push_back(waiter);
        waiter->cv.wait(guard, [&] { return waiter->granted; });
    }
    held_ = true;
    owner_ = me;
    count_ = 1;
}

void HeapLock::unlock() {
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Only a bug gets here; going on would let two threads into the engine.
        if (!held_ || owner_ != std::this_thread::get_id()) {
            std::fprintf(stderr, "tarvo: heap lock unlocked by a thread that does not hold it\n");
            std::abort();
        }
        if (--count_ > 0) return;
        owner_ = std::thread::id();
        if (queue_.empty()) {
            held_ = false;
            return;
        }
        // Hand over directly: the lock stays held, so nobody can barge in.
        next = queue_.front();
        queue_.pop_front();
        next->granted = true;
    }
    next->cv.notify_one();
}

}  // namespace host
