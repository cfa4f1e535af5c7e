/*
 * Serves Duktape's allocation calls from two places, BlockPages for small blocks and malloc for
 * the rest, while keeping one count of bytes against the budget. Which place a block came from is
 * asked of its address, not its size, because a small request also goes to malloc when the pages
 * are full.
 */
#include "engine_heap.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "binding.h"
#include "engine.h"

namespace host {

size_t EngineHeap::usableBytes(void *block) const {
    return smallBlocks_.holds(block) ? smallBlocks_.blockSize(block) : malloc_usable_size(block);
}

void *EngineHeap::allocate(size_t size) {
    if (bytesInUse_.load() + size > budget_) return nullptr;
    void *block = smallBlocks_.allocate(size);
    if (!block) block = std::malloc(size);
    if (!block) return nullptr;
    // Counts what the block may use, not what was asked: 20 bytes count as 32 in the pages.
    // release subtracts the same figure.
    bytesInUse_ += usableBytes(block);
    return block;
}

void EngineHeap::release(void *block) {
    if (!block) return;
    // Read before the block is freed, as its size cannot be asked for afterwards.
    bytesInUse_ -= usableBytes(block);
    if (smallBlocks_.holds(block))
        smallBlocks_.release(block);
    else
        std::free(block);
}

void *EngineHeap::reallocate(void *block, size_t size) {
    if (!block) return allocate(size);
    if (size == 0) {
        release(block);
        return nullptr;
    }
    size_t old = usableBytes(block);
    bool small = smallBlocks_.holds(block);
    if (!small && size > BlockPages::kLargestBlock) {
        if (size > old && bytesInUse_.load() + (size - old) > budget_) return nullptr;
        void *grown = std::realloc(block, size);
        if (!grown) return nullptr;
        bytesInUse_ += malloc_usable_size(grown);
        bytesInUse_ -= old;
        return grown;
    }
    // A small block keeps its place while its size rounds the same; else it
    // moves, so that a shrunk table packs among the small ones.
    if (small && size <= BlockPages::kLargestBlock && BlockPages::roundedSize(size) == old) return block;
    // A block of 112 stays for 110 bytes but moves for 120 or 40. Both blocks count until the
    // release, so the budget must hold them together; on failure the old one is untouched.
    void *moved = allocate(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, old < size ? old : size);
    release(block);
    return moved;
}

void EngineHeap::returnFreeMemory() {
    malloc_trim(0);
    smallBlocks_.returnEmptyPages();
}

// Never destroyed: a thread may still free a block while the process exits.
EngineHeap &engineHeap() {
    // The address range follows the constant, 8192 pages of 4096 bytes, whatever setBudget sets
    // later.
    static EngineHeap &heap = *new EngineHeap(*new BlockPages(kHeapBudget), kHeapBudget);
    return heap;
}

size_t heapBytesInUse() { return engineHeap().bytesInUse(); }

size_t heapBudget() { return engineHeap().budget(); }

void returnFreeEngineMemory() { engineHeap().returnFreeMemory(); }

}  // namespace host
