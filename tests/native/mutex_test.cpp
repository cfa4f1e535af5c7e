// Mutex: re-entrant for its owner, blocking other threads with the engine
// left to them, and taken over when its owner thread ended holding it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "script_fixture.h"

using testing_host::run;
using testing_host::runOnNewContext;

namespace {

// Gives the other thread time to reach its wait. It is a delay, not a guarantee.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

TEST(Mutex, OwnerLocksAgainAndOthersWaitForTheLastUnlock) {
    EXPECT_EQ(run("var m = new Mutex(); var order = []; [m.lock(), m.lock()].join()"), "1,1");
    std::string waiter;
    std::thread other([&waiter] { waiter = runOnNewContext("var r = m.lock(); order.push('other'); [r, m.unlock()].join()"); });
    pause();
    // The waiting thread has left the engine: the owner still runs scripts.
    EXPECT_EQ(run("order.push('first unlock'); m.unlock()"), "1");
    // If the first unlock already freed the mutex, the other thread would add its entry during
    // this pause, ahead of the second unlock.
    pause();
    EXPECT_EQ(run("order.push('second unlock'); m.unlock()"), "1");
    other.join();
    EXPECT_EQ(waiter, "1,1");
    EXPECT_EQ(run("order.join()"), "first unlock,second unlock,other");
    EXPECT_EQ(run("m.unlock()"), "0");
}

// An unlock by a thread that does not hold the mutex returns 0 and leaves the lock in place, so
// the owner's own unlock still returns 1.
TEST(Mutex, OnlyTheOwnerUnlocksAndMutexesAreIndependent) {
    run("var held = new Mutex(), free = new Mutex(); held.lock();");
    std::string seen;
    std::thread other([&seen] { seen = runOnNewContext("[held.unlock(), free.lock(), free.unlock()].join()"); });
    other.join();
    EXPECT_EQ(seen, "0,1,1");
    EXPECT_EQ(run("[held.unlock(), held.unlock()].join()"), "1,0");
    EXPECT_EQ(run("[typeof held.handle, held.handle !== free.handle, Object.keys(held).join()].join()"),
              "number,true,handle");
}

TEST(Mutex, ALockLeftByAnEndedThreadCanBeTakenAgain) {
    run("var left = new Mutex();");
    std::thread owner([] { runOnNewContext("left.lock(); left.lock();"); });
    owner.join();
    // The ended thread had locked twice, but its count is not inherited: one lock here needs one
    // unlock, and the second gives 0.
    EXPECT_EQ(run("[left.lock(), left.unlock(), left.unlock()].join()"), "1,1,0");
    std::string later;
    std::thread next([&later] { later = runOnNewContext("[left.lock(), left.unlock()].join()"); });
    next.join();
    EXPECT_EQ(later, "1,1");
}

TEST(Mutex, ForeignObjectsGiveZero) {
    EXPECT_EQ(run("[Mutex.prototype.lock.call(new File()), Mutex.prototype.unlock.call({})].join()"), "0,0");
}

TEST(Mutex, WaitReleasesTheMutexUntilNotifiedOrTimedOut) {
    // wait gives -1 when the caller does not hold the mutex, 0 on a timeout and 1 when notified. A
    // timed-out wait holds the mutex again, so the next lock makes the count two. A wait at that
    // depth is refused with -1, and two unlocks are needed.
    EXPECT_EQ(run("var cv = new Mutex(); [cv.wait(10), cv.lock(), cv.wait(20), cv.lock(), cv.wait(20), cv.unlock(), cv.unlock()].join()"),
              "-1,1,0,1,-1,1,1");
    // This thread can lock only because wait gives up the mutex. The pause lets the main thread
    // start waiting before notify.
    std::thread other([] {
        pause();
        runOnNewContext("cv.lock(); cv.notify(); cv.unlock();");
    });
    EXPECT_EQ(run("cv.lock(); var began = Date.now(), r = cv.wait(10000); cv.unlock(); [r, Date.now() - began < 5000].join()"),
              "1,true");
    other.join();
}

}  // namespace

