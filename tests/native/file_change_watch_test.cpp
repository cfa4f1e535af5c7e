// What counts as a change of a watched file, that none is lost between two
// waits, and how a watch ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "platform/file/file_change_watch.h"
#include "temp_folder.h"

namespace {

using file::FileChangeWatch;
using Outcome = FileChangeWatch::Outcome;

// An act returns a descriptor to close after the wait, or -1.
struct ChangeCase {
    const char *name;
    // False: a write counts once the writer closes the file. True: each write counts, with the
    // file still open.
    bool eachWrite;
    // Runs after the watch is set up and before the wait, so the change is already made when
    // wait() starts.
    std::function<int(const TempFolder &folder, const std::string &file)> act;
    Outcome expected;
};

// Leaves the descriptor open on purpose: closing it here would itself count as the change.
int writeKeptOpen(const std::string &file) {
    int fd = open(file.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0 && write(fd, " ", 1) != 1) ADD_FAILURE() << "write";
    return fd;
}

TEST(FileChangeWatch, TellsChangesOfItsOwnFileOnly) {
    const ChangeCase cases[] = {
        {"written and closed", false, [](auto &folder, auto &) { folder.write("config.json", "{\"a\": 1}"); return -1; },
         Outcome::Changed},
        {"replaced by a rename", false,
         [](auto &folder, auto &file) {
             // The watch must go by name: after the rename, config.json is another file than the
             // one present when the watch began.
             std::rename(folder.write("config.json.new", "{}").c_str(), file.c_str());
             return -1;
         },
         Outcome::Changed},
        {"removed", false,
         [](auto &, auto &file) {
             unlink(file.c_str());
             return -1;
         },
         Outcome::Changed},
        {"touched", false,
         [](auto &, auto &file) {
             // Sets only the file's times; its contents stay the same.
             utimes(file.c_str(), nullptr);
             return -1;
         },
         Outcome::Changed},
        {"another file of its folder", false, [](auto &folder, auto &) { folder.write("status.json", "{}"); return -1; },
         Outcome::TimedOut},
        {"written and still open", false, [](auto &, auto &file) { return writeKeptOpen(file); }, Outcome::TimedOut},
        {"written and still open, each write counting", true, [](auto &, auto &file) { return writeKeptOpen(file); },
         Outcome::Changed},
        {"left alone", false, [](auto &, auto &) { return -1; }, Outcome::TimedOut},
    };
    for (const ChangeCase &c : cases) {
        TempFolder folder;
        // Written before the watch exists, so its creation isn't taken for the change.
        std::string file = folder.write("config.json", "{}");
        FileChangeWatch watch(file, c.eachWrite);
        ASSERT_TRUE(watch.watching()) << c.name;
        int fd = c.act(folder, file);
        // The three cases that expect TimedOut wait out the full 300 ms, about 0.9 s together.
        EXPECT_EQ(watch.wait(300), c.expected) << c.name;
        if (fd >= 0) close(fd);
    }
}

TEST(FileChangeWatch, KeepsAChangeMadeBetweenTwoWaits) {
    TempFolder folder;
    std::string file = folder.write("config.json", "{}");
    FileChangeWatch watch(file, false);
    folder.write("config.json", "{\"b\": 2}");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A wait of 0 returns only what is pending already, so the change must have been kept since
    // the write.
    EXPECT_EQ(watch.wait(0), Outcome::Changed);
    EXPECT_EQ(watch.wait(100), Outcome::TimedOut) << "told once";
}

TEST(FileChangeWatch, OtherFilesDoNotStretchTheWait) {
    TempFolder folder;
    std::string file = folder.write("config.json", "{}");
    FileChangeWatch watch(file, false);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        while (writing) {
            // A write about every 20 ms, against a wait of 200: if each event of another file
            // restarted the timeout, the wait would not end while the writer runs.
            folder.write("status.json", "{}");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto began = std::chrono::steady_clock::now();
    Outcome outcome = watch.wait(200);
    // Measured before the writer is stopped, so the join isn't counted.
    auto waited = std::chrono::steady_clock::now() - began;
    writing = false;
    writer.join();
    EXPECT_EQ(outcome, Outcome::TimedOut);
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

TEST(FileChangeWatch, EndsWhenEndedFromAnotherThreadOrWhenItsFolderGoes) {
    TempFolder folder;
    std::string file = folder.write("config.json", "{}");
    FileChangeWatch ended(file, false);
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended.end();
    });
    // -1 sets no time limit, and nothing changes the file, so only end() can end this wait. Should
    // end() come first, the result is the same, as the wait(0) below shows.
    EXPECT_EQ(ended.wait(-1), Outcome::Ended);
    ender.join();
    EXPECT_EQ(ended.wait(0), Outcome::Ended) << "for good";

    TempFolder gone;
    FileChangeWatch watch(gone.write("config.json", "{}"), false);
    ASSERT_EQ(std::system(("rm -rf '" + gone.path() + "'").c_str()), 0);
    Outcome first = watch.wait(2000);
    EXPECT_TRUE(first == Outcome::Changed || first == Outcome::Ended) << "the file went with it";
    // The file goes before its folder, so the first wait may tell of the file alone; the end then
    // comes with the second.
    if (first == Outcome::Changed) {
        EXPECT_EQ(watch.wait(2000), Outcome::Ended);
    }
}

TEST(FileChangeWatch, CannotWatchAMissingFolder) {
    FileChangeWatch watch("/nonexistent-tarvo-folder/config.json", false);
    EXPECT_FALSE(watch.watching());
    // Ended rather than TimedOut, so a loop that waits until the end stops at once.
    EXPECT_EQ(watch.wait(0), Outcome::Ended);
}

}  // namespace
