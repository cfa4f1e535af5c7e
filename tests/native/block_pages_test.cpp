// The engine's pages of small blocks: sizes, reuse lowest page first,
// empty pages given back to the system, a full reservation, misuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <vector>

#include "block_pages.h"

using host::BlockPages;

namespace {

const size_t kPage = BlockPages::kPageSize;

size_t pageOf(const void *block) { return reinterpret_cast<uintptr_t>(block) / kPage; }

bool resident(const void *block) {
    unsigned char state = 0;
    void *page = reinterpret_cast<void *>(pageOf(block) * kPage);
    return mincore(page, kPage, &state) == 0 && (state & 1);
}

TEST(BlockPages, GivesAlignedBlocksOfAtLeastTheSizeAsked) {
    BlockPages pages(64 * kPage);
    for (size_t size : {0, 1, 16, 17, 100, 129, 513, 1000, 1024}) {
        void *block = pages.allocate(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_TRUE(pages.holds(block));
        EXPECT_GE(pages.blockSize(block), size);
        EXPECT_EQ(pages.blockSize(block), BlockPages::roundedSize(size));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        std::memset(block, 0xA5, pages.blockSize(block));
    }
    EXPECT_EQ(pages.allocate(1025), nullptr) << "a large block is malloc's";
    int elsewhere = 0;
    EXPECT_FALSE(pages.holds(&elsewhere));
}

TEST(BlockPages, ReusesTheLowestPageWithRoom) {
    BlockPages pages(64 * kPage);
    const size_t perPage = kPage / 64;
    std::vector<char *> blocks;
    for (size_t i = 0; i < 3 * perPage; ++i) blocks.push_back(static_cast<char *>(pages.allocate(64)));
    ASSERT_EQ(pageOf(blocks.front()) + 2, pageOf(blocks.back())) << "three pages, filled in turn";
    char *inLast = blocks[2 * perPage + 5], *inFirst = blocks[7];
    std::strcpy(blocks[8], "kept");
    pages.release(inLast);
    pages.release(inFirst);
    EXPECT_EQ(pages.allocate(50), inFirst) << "the first page's hole before the third's";
    EXPECT_EQ(pages.allocate(64), inLast);
    EXPECT_EQ(pageOf(pages.allocate(64)), pageOf(blocks.back()) + 1) << "then a new page";
    EXPECT_STREQ(blocks[8], "kept");
    EXPECT_NE(pageOf(pages.allocate(32)), pageOf(blocks.front())) << "each size has pages of its own";
}

// A burst's garbage, with a block kept from before it: once freed, only the
// kept block's page stays in use, and the others leave the process's memory.
TEST(BlockPages, GivesBackThePagesABurstLeftEmpty) {
    BlockPages pages(256 * kPage);
    void *kept = pages.allocate(100);
    std::memset(kept, 2, 100);
    std::vector<void *> burst;
    for (int i = 0; i < 3000; ++i) {
        burst.push_back(pages.allocate(16 + i % 7 * 80));
        std::memset(burst.back(), 1, 16);
    }
    size_t inUse = pages.pagesInUse();
    for (void *block : burst) pages.release(block);
    EXPECT_EQ(pages.pagesInUse(), 1u);
    EXPECT_EQ(pages.emptyResidentPages(), inUse - 1);
    EXPECT_TRUE(resident(burst.back()));
    pages.returnEmptyPages();
    EXPECT_EQ(pages.emptyResidentPages(), 0u);
    EXPECT_FALSE(resident(burst.back()));
    EXPECT_TRUE(resident(kept));
    EXPECT_EQ(pageOf(pages.allocate(200)), pageOf(kept) + 1) << "the lowest page given back serves again";
}

TEST(BlockPages, FailsOnlyWhileEveryPageIsTaken) {
    BlockPages none(0);
    EXPECT_EQ(none.allocate(16), nullptr);
    BlockPages pages(2 * kPage);
    std::vector<void *> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(pages.allocate(1024));
    EXPECT_EQ(pages.allocate(16), nullptr);
    pages.release(blocks[3]);
    EXPECT_EQ(pages.allocate(16), nullptr) << "a page of large blocks keeps its size";
    EXPECT_EQ(pages.allocate(1000), blocks[3]);
    for (int i = 4; i < 8; ++i) pages.release(blocks[i]);
    EXPECT_NE(pages.allocate(16), nullptr) << "an empty page takes any size";
}

// A block freed twice would be handed out twice; past the sizes, a size
// class would be read from beyond the table.
TEST(BlockPagesDeathTest, MisuseAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BlockPages pages(4 * kPage);
    void *first = pages.allocate(64), *second = pages.allocate(64), *last = pages.allocate(64);
    pages.release(first);
    pages.release(second);
    EXPECT_DEATH(pages.release(first), "block freed twice") << "deep in the free list";
    pages.release(last);
    EXPECT_DEATH(pages.release(last), "block freed twice") << "the page's last block";
    int elsewhere = 0;
    EXPECT_DEATH(pages.release(&elsewhere), "not one of the pages'");
    EXPECT_DEATH(BlockPages::roundedSize(BlockPages::kLargestBlock + 1), "no block size is that large");
}

// What a freed block holds, read past the sanitizer's poison.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize_address))
#endif
void copyFreedBytes(char *to, const char *from, size_t size) {
    for (size_t i = 0; i < size; ++i) to[i] = static_cast<const volatile char *>(from)[i];
}

// Script data may look like a freed block: its page's free list decides.
TEST(BlockPages, ReleasesALiveBlockThatLooksFreed) {
    BlockPages pages(4 * kPage);
    char *live = static_cast<char *>(pages.allocate(64));
    char *freed = static_cast<char *>(pages.allocate(64));
    pages.release(freed);
    copyFreedBytes(live, freed, 64);
    pages.release(live);
    EXPECT_EQ(pages.allocate(64), live);
    EXPECT_EQ(pages.allocate(64), freed);
    EXPECT_EQ(pages.pagesInUse(), 1u);
}

}  // namespace
