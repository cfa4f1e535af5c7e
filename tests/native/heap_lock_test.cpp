// The engine's lock: a release by a thread that does not hold it would let
// two threads into the engine, so it stops the process.
#include <gtest/gtest.h>

#include <thread>

#include "heap_lock.h"

using host::HeapLock;

namespace {

TEST(HeapLockDeathTest, UnlockWithoutHoldingAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HeapLock neverTaken;
    EXPECT_DEATH(neverTaken.unlock(), "does not hold it");
    HeapLock heldHere;
    heldHere.lock();
    EXPECT_DEATH(std::thread([&] { heldHere.unlock(); }).join(), "does not hold it") << "another thread";
    heldHere.lock();
    heldHere.unlock();
    heldHere.unlock();
    EXPECT_DEATH(heldHere.unlock(), "does not hold it") << "once more than it was taken";
}

}  // namespace
