// The engine's small blocks, in pages of their own: each page holds blocks
// of one size, and a block goes into the lowest page with room. The blocks
// that stay live so pack into few pages, and the pages that a burst's
// garbage leaves empty go back to the system whole. In malloc's heap the
// engine's long-lived blocks sit among its garbage and the other threads'
// blocks, and a page goes back only when no live block touches it.
// Any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace host {

class BlockPages {
public:
    static const size_t kPageSize = 4096;
    static const size_t kLargestBlock = 1024;

    // Reserves address space for `capacity` bytes of pages; memory comes as
    // the pages are used. With no space reserved every allocate fails.
    explicit BlockPages(size_t capacity);
    ~BlockPages();
    BlockPages(const BlockPages &) = delete;
    BlockPages &operator=(const BlockPages &) = delete;

    // A block of at least `size` bytes (at most kLargestBlock), 16-byte
    // aligned; nullptr when every page is taken.
    void *allocate(size_t size);
    // Aborts on a block freed twice or not from these pages.
    void release(void *block);
    // The size of the block that allocate gives for `size`; aborts past kLargestBlock.
    static size_t roundedSize(size_t size);
    bool holds(const void *block) const;
    // The bytes the block may use.
    size_t blockSize(const void *block) const;
    // Gives back to the system the pages that hold no block.
    void returnEmptyPages();
    // Pages holding blocks, and pages that may be resident without any.
    size_t pagesInUse() const;
    size_t emptyResidentPages() const;

private:
    struct Page;
    size_t lowest(const uint64_t *bits, bool set, size_t from) const;
    size_t count(const uint64_t *bits) const;
    size_t takeEmptyPage(unsigned sizeClass);
    bool isFree(const Page &page, const char *block) const;

    mutable std::mutex mutex_;
    char *base_ = nullptr;
    size_t pageCount_ = 0;
    size_t words_ = 0;  // of each bitmap
    // One mapping, resident only where touched: the page records, then the
    // bitmaps of pages in use, of empty pages that may be resident, and of
    // pages with room, one per block size.
    size_t recordsSize_ = 0;
    Page *pages_ = nullptr;
    uint64_t *inUse_ = nullptr;
    uint64_t *dirty_ = nullptr;
    uint64_t *withRoom_ = nullptr;
    // Lower bounds of the lowest empty page and of the lowest page with
    // room of each size.
    size_t emptyHint_ = 0;
    size_t roomHint_[20] = {};
};

}  // namespace host
