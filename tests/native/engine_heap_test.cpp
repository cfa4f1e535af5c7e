// The engine's memory under its budget: what counts, the refusal at the
// budget, and the realloc rules between the pages and malloc's heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <string>

#include "engine_heap.h"

using host::BlockPages;
using host::EngineHeap;

namespace {

const size_t kReservation = 64 * BlockPages::kPageSize;

size_t usable(BlockPages &pages, void *block) {
    return pages.holds(block) ? pages.blockSize(block) : malloc_usable_size(block);
}

TEST(EngineHeap, CountsUsableBytesAndRefusesPastTheBudget) {
    BlockPages pages(kReservation);
    EngineHeap heap(pages, 3000);
    void *small = heap.allocate(1000);
    ASSERT_TRUE(pages.holds(small));
    EXPECT_EQ(heap.bytesInUse(), 1024u) << "the rounded size";
    void *large = heap.allocate(1500);
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(pages.holds(large));
    size_t used = heap.bytesInUse();
    EXPECT_EQ(used, 1024 + malloc_usable_size(large));
    EXPECT_EQ(heap.allocate(3000 - used + 1), nullptr);
    EXPECT_EQ(heap.bytesInUse(), used) << "a refusal counts nothing";
    void *last = heap.allocate(3000 - used);
    EXPECT_NE(last, nullptr) << "up to the budget exactly";
    for (void *block : {small, large, last}) heap.release(block);
    EXPECT_EQ(heap.bytesInUse(), 0u);
    heap.release(nullptr);
}

TEST(EngineHeap, TakesMallocsBlocksWhenThePagesAreFull) {
    BlockPages none(0);
    EngineHeap heap(none, 1 << 20);
    void *block = heap.allocate(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap.bytesInUse(), malloc_usable_size(block));
    heap.release(block);
    EXPECT_EQ(heap.bytesInUse(), 0u);
}

// A small block stays while its size rounds the same, and otherwise moves to
// where a block of the new size lives; the contents go with it.
TEST(EngineHeap, ReallocatesBetweenThePagesAndMalloc) {
    struct Case {
        size_t from, to;
        bool stays, inPages;
    } cases[] = {
        {100, 110, true, true},     // both round to 112
        {100, 90, false, true},     // 96: packs among its size
        {100, 300, false, true},
        {1000, 1024, true, true},
        {1000, 1025, false, false},
        {2000, 4000, false, false},  // malloc's realloc
        {4000, 1024, false, true},   // a shrunk table back among the small
    };
    BlockPages pages(kReservation);
    EngineHeap heap(pages, 1 << 20);
    for (const Case &c : cases) {
        char *block = static_cast<char *>(heap.allocate(c.from));
        std::memset(block, 'a', c.from);
        void *moved = heap.reallocate(block, c.to);
        ASSERT_NE(moved, nullptr) << c.from << " to " << c.to;
        // malloc's realloc may or may not move a block.
        if (c.stays || pages.holds(block)) {
            EXPECT_EQ(moved == block, c.stays) << c.from << " to " << c.to;
        }
        EXPECT_EQ(pages.holds(moved), c.inPages) << c.from << " to " << c.to;
        size_t kept = std::min(c.from, c.to);
        EXPECT_EQ(std::string(static_cast<char *>(moved), kept), std::string(kept, 'a'));
        EXPECT_EQ(heap.bytesInUse(), usable(pages, moved)) << c.from << " to " << c.to;
        heap.release(moved);
    }
}

TEST(EngineHeap, ReallocatePastTheBudgetKeepsTheBlock) {
    BlockPages pages(kReservation);
    EngineHeap heap(pages, 8000);
    for (size_t from : {100, 2000}) {
        char *block = static_cast<char *>(heap.allocate(from));
        std::memset(block, 'b', from);
        size_t used = heap.bytesInUse();
        EXPECT_EQ(heap.reallocate(block, 9000), nullptr) << from;
        EXPECT_EQ(heap.bytesInUse(), used) << from;
        EXPECT_EQ(std::string(block, from), std::string(from, 'b'));
        EXPECT_EQ(heap.reallocate(block, 0), nullptr) << "size 0 frees";
        EXPECT_EQ(heap.bytesInUse(), 0u);
    }
    void *fresh = heap.reallocate(nullptr, 50);
    EXPECT_TRUE(pages.holds(fresh)) << "no block allocates";
    heap.release(fresh);
}

}  // namespace
