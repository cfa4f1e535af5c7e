// Whole-file replacement and the removal of what killed writers left.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "file_fixture.h"
#include "platform/file/whole_file.h"

using file_fixture::TempDir;

namespace {

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(WholeFile, LeftoversOfTheTargetGoAndNothingElse) {
    TempDir dir;
    std::string target = dir / "config.json";
    file_fixture::writeFile(target, "{}");
    const struct {
        const char *name;
        bool removed;
    } kCases[] = {
        {"config.json.Ab12Cd", true},   // what mkostemp names
        {"config.json.zzzzzz", true},
        {"config.json.Ab12C", false},   // five characters
        {"config.json.Ab12Cde", false}, // seven
        {"config.json.Ab-2Cd", false},  // not mkostemp's alphabet
        {"config.jsonXAb12Cd", false},
        {"other.json.Ab12Cd", false},   // another target's
        {"xconfig.json.Ab12Cd", false},
    };
    for (const auto &c : kCases) file_fixture::writeFile(dir / c.name, "{");
    mkdir((dir / "config.json.Folder").c_str(), 0755);
    file_fixture::writeFile(dir / "outside", "kept");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "config.json.Link12").c_str()), 0);
    // A live writer holds its temporary file locked.
    file_fixture::writeFile(dir / "config.json.Held12", "{");
    int held = open((dir / "config.json.Held12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    int removed = -1;
    EXPECT_EQ(file::removeLeftovers(target, &removed), 0);
    EXPECT_EQ(removed, 2);
    for (const auto &c : kCases) EXPECT_EQ(exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(exists(dir / "config.json.Folder")) << "a folder is no temporary file";
    EXPECT_TRUE(exists(dir / "config.json.Link12")) << "a link is no temporary file";
    EXPECT_EQ(file_fixture::readFile(dir / "outside"), "kept");
    EXPECT_TRUE(exists(dir / "config.json.Held12")) << "a live writer's file";
    EXPECT_EQ(file_fixture::readFile(target), "{}");
    close(held);
    EXPECT_EQ(file::removeLeftovers(target, &removed), 0);
    EXPECT_EQ(removed, 1) << "its writer gone, it goes too";
    EXPECT_EQ(file::removeLeftovers(dir / "missing/config.json", &removed), -ENOENT);
}

// Removals run beside the writes as they would from another process's
// start: a removal may take a file only before its writer locked it, and
// the writer then makes another; no write fails and the file stays whole.
TEST(WholeFile, RemovalsBesideWritesTakeNoWriteInProgress) {
    TempDir dir;
    std::string target = dir / "status.json";
    const std::string content(64 * 1024, 's');
    std::atomic<bool> writing{true};
    std::thread sweeper([&] {
        int removed;
        while (writing) file::removeLeftovers(target, &removed);
    });
    int failures = 0;
    for (int i = 0; i < 300; ++i)
        if (file::replaceWholeFile(target, content, 0640) != 0 || file_fixture::readFile(target) != content) ++failures;
    writing = false;
    sweeper.join();
    EXPECT_EQ(failures, 0);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int removed = -1;
    EXPECT_EQ(file::removeLeftovers(target, &removed), 0);
    EXPECT_EQ(removed, 0) << "no temporary file left";
}

}  // namespace
