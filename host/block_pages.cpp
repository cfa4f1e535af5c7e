#include "block_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

// The leak checker looks for pointers in malloc's blocks, not in mapped
// pages: registered, the pages' live blocks keep what they point at
// reachable, as the engine's heap stays until the process ends.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define BLOCK_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define BLOCK_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#define READS_FREE_BLOCKS __attribute__((no_sanitize_address))
#define PAGES_SCANNED(pages, size) __lsan_register_root_region(pages, size)
#define PAGES_UNSCANNED(pages, size) __lsan_unregister_root_region(pages, size)
#else
#define BLOCK_POISON(block, size) ((void)(block), (void)(size))
#define BLOCK_UNPOISON(block, size) ((void)(block), (void)(size))
#define READS_FREE_BLOCKS
#define PAGES_SCANNED(pages, size) ((void)(pages), (void)(size))
#define PAGES_UNSCANNED(pages, size) ((void)(pages), (void)(size))
#endif

namespace host {

namespace {

// Steps of 16 bytes where the engine's blocks are most numerous (strings,
// objects, small property tables), then four sizes to each doubling.
constexpr uint16_t kBlockSizes[] = {16,  32,  48,  64,  80,  96,  112, 128, 160, 192,
                                224, 256, 320, 384, 448, 512, 640, 768, 896, 1024};
constexpr unsigned kSizeCount = sizeof kBlockSizes / sizeof kBlockSizes[0];
const size_t kGranule = 16;
const size_t kNone = ~size_t(0);
// Written into a block as it is freed, after its link, so that a second
// release shows; erased as the block is handed out again.
const uint64_t kFreedMark = 0xDEADB10CFEEDB10C;
const size_t kMarkOffset = 8;

// A caller's bug: continuing would corrupt the free lists for later blocks.
[[noreturn]] void misuse(const char *what) {
    std::fprintf(stderr, "tarvo: engine heap: %s\n", what);
    std::abort();
}

unsigned sizeClassOf(size_t size) {
    unsigned sizeClass = 0;
    while (kBlockSizes[sizeClass] < size) ++sizeClass;
    return sizeClass;
}

bool bitOf(const uint64_t *bits, size_t index) { return (bits[index / 64] >> (index % 64)) & 1; }
void setBit(uint64_t *bits, size_t index) { bits[index / 64] |= uint64_t(1) << (index % 64); }
void clearBit(uint64_t *bits, size_t index) { bits[index / 64] &= ~(uint64_t(1) << (index % 64)); }

}  // namespace

// Zero-filled is the state of a page never used. A free block holds the
// link to the next one; links count granules from the page's start, plus
// one, so that 0 ends the list.
struct BlockPages::Page {
    uint16_t sizeClass;
    uint16_t used;       // blocks handed out
    uint16_t untouched;  // offset of the first block never handed out
    uint16_t freeList;
};

BlockPages::BlockPages(size_t capacity) {
    static_assert(kSizeCount == sizeof roomHint_ / sizeof roomHint_[0], "a hint for each block size");
    pageCount_ = capacity / kPageSize;
    words_ = (pageCount_ + 63) / 64;
    if (!pageCount_) return;
    size_t bitmapBytes = words_ * sizeof(uint64_t);
    recordsSize_ = pageCount_ * sizeof(Page) + (2 + kSizeCount) * bitmapBytes;
    // Address space only: the system supplies zeroed memory at first touch.
    void *pages = mmap(nullptr, pageCount_ * kPageSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    void *records = mmap(nullptr, recordsSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
    if (pages == MAP_FAILED || records == MAP_FAILED) {
        if (pages != MAP_FAILED) munmap(pages, pageCount_ * kPageSize);
        if (records != MAP_FAILED) munmap(records, recordsSize_);
        pageCount_ = 0;
        return;
    }
    base_ = static_cast<char *>(pages);
    BLOCK_POISON(base_, pageCount_ * kPageSize);
    PAGES_SCANNED(base_, pageCount_ * kPageSize);
    pages_ = static_cast<Page *>(records);
    inUse_ = reinterpret_cast<uint64_t *>(pages_ + pageCount_);
    dirty_ = inUse_ + words_;
    withRoom_ = dirty_ + words_;
}

BlockPages::~BlockPages() {
    if (!base_) return;
    PAGES_UNSCANNED(base_, pageCount_ * kPageSize);
    BLOCK_UNPOISON(base_, pageCount_ * kPageSize);
    munmap(base_, pageCount_ * kPageSize);
    munmap(pages_, recordsSize_);
}

size_t BlockPages::roundedSize(size_t size) {
    if (size > kLargestBlock) misuse("no block size is that large");
    return kBlockSizes[sizeClassOf(size)];
}

bool BlockPages::holds(const void *block) const {
    const char *at = static_cast<const char *>(block);
    return base_ && at >= base_ && at < base_ + pageCount_ * kPageSize;
}

// A live block's page keeps its size: no lock needed.
size_t BlockPages::blockSize(const void *block) const {
    return kBlockSizes[pages_[(static_cast<const char *>(block) - base_) / kPageSize].sizeClass];
}

// The lowest page from `from` on whose bit is `set`; kNone when none is.
size_t BlockPages::lowest(const uint64_t *bits, bool set, size_t from) const {
    for (size_t word = from / 64; word < words_; ++word) {
        uint64_t matching = set ? bits[word] : ~bits[word];
        if (word == from / 64) matching &= ~uint64_t(0) << (from % 64);
        if (!matching) continue;
        size_t index = word * 64 + __builtin_ctzll(matching);
        return index < pageCount_ ? index : kNone;
    }
    return kNone;
}

size_t BlockPages::count(const uint64_t *bits) const {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t pages = 0;
    for (size_t word = 0; word < words_; ++word) pages += __builtin_popcountll(bits[word]);
    return pages;
}

size_t BlockPages::takeEmptyPage(unsigned sizeClass) {
    size_t index = lowest(inUse_, false, emptyHint_);
    if (index == kNone) return kNone;
    emptyHint_ = index + 1;
    setBit(inUse_, index);
    clearBit(dirty_, index);
    setBit(withRoom_ + sizeClass * words_, index);
    pages_[index] = Page{static_cast<uint16_t>(sizeClass), 0, 0, 0};
    return index;
}

void *BlockPages::allocate(size_t size) {
    if (size > kLargestBlock) return nullptr;
    unsigned sizeClass = sizeClassOf(size);
    size_t blockBytes = kBlockSizes[sizeClass];
    std::lock_guard<std::mutex> guard(mutex_);
    if (!base_) return nullptr;
    uint64_t *withRoom = withRoom_ + sizeClass * words_;
    size_t index = lowest(withRoom, true, roomHint_[sizeClass]);
    if (index == kNone) index = takeEmptyPage(sizeClass);
    if (index == kNone) return nullptr;
    roomHint_[sizeClass] = index;
    Page &page = pages_[index];
    char *start = base_ + index * kPageSize;
    char *block;
    if (page.freeList) {
        block = start + (page.freeList - 1) * kGranule;
        BLOCK_UNPOISON(block, blockBytes);
        std::memcpy(&page.freeList, block, sizeof page.freeList);
    } else {
        block = start + page.untouched;
        BLOCK_UNPOISON(block, blockBytes);
        page.untouched = static_cast<uint16_t>(page.untouched + blockBytes);
    }
    // An untouched block may lie where a block of another size was freed.
    std::memset(block + kMarkOffset, 0, sizeof kFreedMark);
    ++page.used;
    if (!page.freeList && page.untouched + blockBytes > kPageSize) clearBit(withRoom, index);
    return block;
}

// A live block may hold the mark by chance; then its page's free list
// decides. Reads blocks that are poisoned as free.
READS_FREE_BLOCKS bool BlockPages::isFree(const Page &page, const char *block) const {
    uint64_t mark;
    std::memcpy(&mark, block + kMarkOffset, sizeof mark);
    if (mark != kFreedMark) return false;
    const char *start = base_ + (block - base_) / kPageSize * kPageSize;
    uint16_t link = page.freeList;
    for (size_t left = kPageSize / kGranule; link && left; --left) {
        const char *free = start + (link - 1) * kGranule;
        if (free == block) return true;
        std::memcpy(&link, free, sizeof link);
    }
    return false;
}

void BlockPages::release(void *block) {
    if (!holds(block)) misuse("released block is not one of the pages'");
    std::lock_guard<std::mutex> guard(mutex_);
    size_t offset = static_cast<size_t>(static_cast<char *>(block) - base_);
    size_t index = offset / kPageSize;
    Page &page = pages_[index];
    if (!page.used || isFree(page, static_cast<char *>(block))) misuse("block freed twice");
    uint64_t *withRoom = withRoom_ + page.sizeClass * words_;
    std::memcpy(block, &page.freeList, sizeof page.freeList);
    std::memcpy(static_cast<char *>(block) + kMarkOffset, &kFreedMark, sizeof kFreedMark);
    BLOCK_POISON(block, kBlockSizes[page.sizeClass]);
    page.freeList = static_cast<uint16_t>((offset % kPageSize) / kGranule + 1);
    if (--page.used == 0) {
        clearBit(withRoom, index);
        clearBit(inUse_, index);
        setBit(dirty_, index);
        if (index < emptyHint_) emptyHint_ = index;
    } else if (!bitOf(withRoom, index)) {
        setBit(withRoom, index);
        if (index < roomHint_[page.sizeClass]) roomHint_[page.sizeClass] = index;
    }
}

void BlockPages::returnEmptyPages() {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t first = lowest(dirty_, true, 0);
    while (first != kNone) {
        size_t end = first;
        while (end < pageCount_ && bitOf(dirty_, end)) clearBit(dirty_, end++);
        madvise(base_ + first * kPageSize, (end - first) * kPageSize, MADV_DONTNEED);
        first = lowest(dirty_, true, end);
    }
}

size_t BlockPages::pagesInUse() const { return count(inUse_); }

size_t BlockPages::emptyResidentPages() const { return count(dirty_); }

}  // namespace host
