// The engine's memory under its budget: blocks up to a quarter page in
// pages of their own, the larger ones in malloc's heap. The budget counts
// the bytes each block may use, which the block tells again when it is
// freed; an allocation past it fails, and the engine then collects and
// retries before it raises "alloc failed".
#pragma once

#include <atomic>
#include <cstddef>

#include "block_pages.h"

namespace host {

const size_t kHeapBudget = 0x2000000;

class EngineHeap {
public:
    EngineHeap(BlockPages &smallBlocks, size_t budget) : smallBlocks_(smallBlocks), budget_(budget) {}

    // nullptr past the budget or when the system has no memory.
    void *allocate(size_t size);
    // The engine's realloc: nullptr allocates, size 0 frees. On failure the
    // block stays as it was.
    void *reallocate(void *block, size_t size);
    void release(void *block);

    size_t bytesInUse() const { return bytesInUse_.load(); }
    size_t budget() const { return budget_; }
    // Before the engine exists: other threads read the budget unlocked.
    void setBudget(size_t budget) { budget_ = budget; }
    // Gives what was freed back to the system, not only to the allocators.
    void returnFreeMemory();

private:
    size_t usableBytes(void *block) const;

    BlockPages &smallBlocks_;
    std::atomic<size_t> bytesInUse_{0};
    size_t budget_;
};

// The one heap of the engine, with pages for a whole budget of small blocks.
EngineHeap &engineHeap();

}  // namespace host
