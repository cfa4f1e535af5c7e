// The File class on disk: streams, byte strings, positions, static path
// functions, directory listings and its errors.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_fixture.h"
#include "script_fixture.h"

using file_fixture::TempDir;
using testing_host::run;

namespace {

// The path goes into the script unescaped, so it must hold no single quote, backslash or line
// break.
std::string literal(const std::string &path) { return "'" + path + "'"; }

TEST(FileClass, MissingFileGivesAnObjectWithoutStream) {
    TempDir dir;
    std::string missing = literal(dir / "missing.txt");
    // f is a script global that outlives this run call, and the checks below go on using it.
    // typeof keeps an undefined result visible, because join would print it as nothing.
    EXPECT_EQ(run("var f = new File(" + missing + ", 'rb');"
                  "[typeof f.read(), f.length, f.time, f.pos, f.path == " + missing + ", f.mode].join()"),
              "undefined,0,0,0,true,rb");
    EXPECT_EQ(run("[f.open(" + missing + ", 'rb'), typeof f.write('x'), typeof f.seek(0), f.initAFS()].join()"),
              "false,undefined,undefined,false");
    // close does not throw although nothing is open, and extract gives undefined. On an open file
    // without a package extract throws instead, as the package tests check.
    EXPECT_EQ(run("f.close(); typeof f.extract('a')"), "undefined");
    // A directory does not open as a file.
    EXPECT_EQ(run("new File(" + literal(dir.path()) + ", 'rb').open(" + literal(dir.path()) + ", 'rb')"), "false");
    // Only the two-argument form opens.
    EXPECT_EQ(run("[new File(" + missing + ").path, new File(" + missing + ", 'rb', 1).path].join()"), ",");
}

// A pipe or a device in a file's place opens in no mode and never waits
// for a peer; File.status tells it apart, and describes a link itself when asked.
TEST(FileClass, OnlyRegularFilesOpen) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::string pipe = literal(dir / "pipe");
    // Nothing holds the other end of this pipe, so an ordinary blocking open for reading or for
    // writing would hang the test. Each mode goes through the constructor first and then through
    // open, whose answer is the one joined.
    EXPECT_EQ(run("['rb', 'wb', 'ab', 'abn', 'r+b'].map(function (mode) { return new File(" + pipe +
                  ", mode).open(" + pipe + ", mode); }).join()"),
              "false,false,false,false,false");
    EXPECT_EQ(run("new File('/dev/null', 'wb').open('/dev/null', 'wb')"), "false");
    // type says file for a pipe too; only the regular flag tells it from an ordinary file.
    EXPECT_EQ(run("var s = File.status(" + pipe + "); [s.type, s.regular].join()"), "file,false");
    file_fixture::writeFile(dir / "plain.txt", "x");
    ASSERT_EQ(symlink("plain.txt", (dir / "link").c_str()), 0);
    std::string link = literal(dir / "link");
    EXPECT_EQ(run("var s = File.status(" + link + "); [s.type, s.regular, s.target].join()"), "file,true,");
    EXPECT_EQ(run("var s = File.status(" + link + ", true); [s.type, s.regular, s.target].join()"), "link,false,plain.txt");
}

TEST(FileClass, AllByteValuesRoundTripThroughWriteAndRead) {
    TempDir dir;
    std::string path = literal(dir / "bytes.bin");
    run("var all = ''; for (var i = 0; i < 256; i++) all += String.fromCharCode(i);");
    // Codes 128 to 255 must go out as one byte each. As UTF-8 they would take two, and write would
    // return 128 + 2 * 128 = 384.
    EXPECT_EQ(run("var w = new File(" + path + ", 'wb'); var n = w.write(all); w.close(); n"), "256");
    EXPECT_EQ(file_fixture::readFile(dir / "bytes.bin"), file_fixture::allByteValues());
    EXPECT_EQ(run("var r = new File(" + path + ", 'rb'); var back = r.read(); r.close();"
                  "[back === all, r.length, r.pos].join()"),
              "true,256,256");
    // Characters above 255 are written as their UTF-8 bytes; the empty string writes nothing.
    EXPECT_EQ(run("var w = new File(" + path + ", 'wb'); var n = [w.write('\\u0141\\u20ac'), w.write('')]; w.close(); n"),
              "5,0");
    // Two bytes for U+0141 and three for U+20AC make the 5 that write returned. The file held 256
    // bytes before, so the exact match also shows that 'wb' emptied it.
    EXPECT_EQ(file_fixture::readFile(dir / "bytes.bin"), "\xc5\x81\xe2\x82\xac");
}

TEST(FileClass, ReadSeekAndPositions) {
    TempDir dir;
    file_fixture::writeFile(dir / "ten.txt", "0123456789");
    std::string path = literal(dir / "ten.txt");
    // Each digit equals its own offset, so the text shows where a read began. read(3) moves pos to
    // 3 and read(0) leaves it there; seek(-4) counts from the end, 10 - 4 = 6, and gives 6789;
    // seek(0) is the start. After 01, a negative count reads nothing, read(100) stops after the
    // remaining eight digits, and a read at the end gives the empty string. f stays open at pos 10
    // for the checks below.
    EXPECT_EQ(run("var f = new File(" + path + ", 'rb'); var out = [f.read(3), f.pos, f.read(0) === '', f.pos];"
                  "f.seek(-4); out.push(f.pos, f.read(4)); f.seek(0); out.push(f.pos, f.read(2));"
                  "out.push(f.read(-5) === '', f.read(100), f.read() === ''); out.join()"),
              "012,3,true,3,6,6789,0,01,true,23456789,true");
    // The length recorded at open bounds a read without a count.
    EXPECT_EQ(run("var g = new File(" + path + ", 'rb'); var a = new File(" + path + ", 'ab'); a.write('ABC'); a.close();"
                  "var text = g.read(); g.close(); [text, g.length].join()"),
              "0123456789,10");
    // Properties are read-only for scripts; the methods redefine them.
    EXPECT_EQ(run("f.pos = 99; f.path = 'x'; [f.pos, f.path == " + path + "].join()"), "10,true");
    EXPECT_EQ(run("Object.keys(f).sort().join()"), "length,mode,path,pos,time");
    EXPECT_EQ(run("var t = f.time; [t > 0, t % 1000].join()"), "true,0");
}

TEST(FileClass, StreamsAreCloseOnExec) {
    TempDir dir;
    std::string name = dir / "cloexec.txt";
    run("var held = new File(" + literal(name) + ", 'wb');");
    bool found = false;
    DIR *fds = opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    while (dirent *e = readdir(fds)) {
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // The entries . and .. are no links, so readlink fails on them and they are skipped. The
        // text is built from n because readlink writes no closing NUL.
        if (n <= 0 || std::string(target, n) != name) continue;
        found = true;
        EXPECT_TRUE(fcntl(std::atoi(e->d_name), F_GETFD) & FD_CLOEXEC);
    }
    closedir(fds);
    // Without this check the test would pass even if no descriptor had matched the file.
    EXPECT_TRUE(found);
    run("held.close();");
}

TEST(FileClass, StatusTimesAndRemoval) {
    TempDir dir;
    file_fixture::writeFile(dir / "a.txt", "abcd");
    std::string a = literal(dir / "a.txt");
    EXPECT_EQ(run("var s = File.status(" + a + "); [s.size, s.type, s.time % 1000].join()"), "4,file,0");
    EXPECT_EQ(run("File.status(" + literal(dir.path()) + ").type"), "dir");
    EXPECT_EQ(run("File.status(" + literal(dir / "none") + ")"), "false");
    // Times are passed in milliseconds but kept in whole seconds: the 999 is cut off, not rounded
    // up.
    EXPECT_EQ(run("[File.setTime(" + a + ", 1234567890999), File.status(" + a + ").time].join()"), "true,1234567890000");
    EXPECT_EQ(run("File.setTime(" + literal(dir / "none") + ", 0)"), "false");

    // A link is removed itself; its target stays.
    ASSERT_EQ(symlink((dir / "a.txt").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(run("[File.remove(" + literal(dir / "link") + "), File.status(" + a + ").size].join()"), "true,4");
    // A rename replaces its target whole, and a link in its place is replaced, not followed.
    file_fixture::writeFile(dir / "target", "old");
    file_fixture::writeFile(dir / "new", "new");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    // The first rename takes the source name away, so its status is false and a second rename from
    // it fails.
    EXPECT_EQ(run("[File.rename(" + literal(dir / "new") + ", " + literal(dir / "link") + "), File.status(" +
                  literal(dir / "new") + "), File.rename(" + literal(dir / "new") + ", " + literal(dir / "x") + ")].join()"),
              "true,false,false");
    // The link's name now holds the new bytes while target keeps the old ones. Had the rename
    // followed the link, both names would read new and the text would be newnew.
    EXPECT_EQ(file_fixture::readFile(dir / "link") + file_fixture::readFile(dir / "target"), "newold");
    EXPECT_EQ(run("[File.remove(" + a + "), File.remove(" + a + "), File.remove(" + literal(dir.path()) + ")].join()"),
              "true,false,false");
}

TEST(FileClass, DirectoriesAndTheWorkingDirectory) {
    TempDir dir;
    std::string sub = literal(dir / "sub");
    EXPECT_EQ(run("[File.createDir(" + sub + "), File.createDir(" + sub + "), File.createDir(" +
                  literal(dir / "no/such") + ")].join()"),
              "true,false,false");
    file_fixture::writeFile(dir / "sub/file", "x");
    EXPECT_EQ(run("File.removeDir(" + sub + ")"), "false");
    char before[4096];
    // changeDir moves the whole process, not just the script, so the old folder is kept here and
    // restored below before sub is removed and other tests run.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(run("[File.changeDir(" + sub + "), File.getCurrentWorkingDir()].join()"), "true," + dir.path() + "/sub");
    EXPECT_EQ(run("File.changeDir(" + literal(dir / "none") + ")"), "false");
    ASSERT_EQ(chdir(before), 0);
    unlink((dir / "sub/file").c_str());
    EXPECT_EQ(run("[File.removeDir(" + sub + "), File.status(" + sub + ")].join()"), "true,false");
}

// The script does not sort, so openDir itself must return the listed order: by byte value, with
// README ahead of a.txt, and a.txt ahead of ab.txt because the dot is smaller than b.
struct ListingCase {
    const char *pattern;  // under the fixture folder
    const char *listing;  // name:type, sorted
};

class FileOpenDir : public ::testing::TestWithParam<ListingCase> {};

TEST_P(FileOpenDir, MatchesLikeTheWildcardRules) {
    TempDir dir;
    for (const char *name : {"a.txt", "b.TXT", "c.js", "README", "x.tar.gz", "ab.txt"})
        file_fixture::writeFile(dir / name, "");
    mkdir((dir / "docs").c_str(), 0755);
    ASSERT_EQ(symlink((dir / "docs").c_str(), (dir / "docs-link").c_str()), 0);
    std::string pattern = GetParam().pattern;
    // A pattern goes under the fixture folder unless it starts with a slash. The empty one becomes
    // the folder's path with a slash at its end, which leaves no name to match, hence the empty
    // listing.
    std::string full = pattern.empty() || pattern[0] != '/' ? dir.path() + "/" + pattern : pattern;
    EXPECT_EQ(run("File.openDir(" + literal(full) + ").map(function (e) { return e.name + ':' + e.type; }).join(' ')"),
              GetParam().listing)
        << pattern;
}

// *.* also lists names that have no dot, README.* matches plain README, and *. takes only names
// without a dot, leaving out the entries . and .. as well. Letter case is ignored, so readme finds
// README. A link to a folder has type file, and a missing folder gives an empty list, not an
// error.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FileOpenDir,
    ::testing::Values(
        ListingCase{"*", ".:dir ..:dir README:file a.txt:file ab.txt:file b.TXT:file c.js:file docs:dir docs-link:file "
                         "x.tar.gz:file"},
        ListingCase{"*.*", ".:dir ..:dir README:file a.txt:file ab.txt:file b.TXT:file c.js:file docs:dir "
                           "docs-link:file x.tar.gz:file"},
        ListingCase{"*.txt", "a.txt:file ab.txt:file b.TXT:file"},
        ListingCase{"?.txt", "a.txt:file b.TXT:file"},
        ListingCase{"*.gz", "x.tar.gz:file"},
        ListingCase{"readme", "README:file"},
        ListingCase{"README.*", "README:file"},
        ListingCase{"*.", "README:file docs:dir docs-link:file"},
        ListingCase{"docs", "docs:dir"},
        ListingCase{"docs/*", ".:dir ..:dir"},
        ListingCase{"missing/*", ""},
        ListingCase{"a.txt/*", ""},
        ListingCase{"", ""}));

TEST(FileClass, MisuseIsReportedNeverACrash) {
    // run hands a thrown error back as text that starts with throws, so refusals and plain results
    // share one table. Missing arguments give the format error and a receiver that is no File
    // gives "not initialized", while complete calls with unusable values, such as a NaN time,
    // return an ordinary value.
    struct Case {
        const char *call;
        const char *result;
    } cases[] = {
        {"new File().open('x')", "throws Error: Native function format error: File.open(<path>, <mode>)"},
        {"new File().write()", "throws Error: Native function format error: File.write(<content>)"},
        {"new File().seek()", "throws Error: Native function format error: File.seek(<pos>)"},
        {"new File().extract()", "throws Error: Native function format error: File.extract(<fileName>)"},
        {"File.status()", "throws Error: Native function format error: File.status(<path>)"},
        {"File.setTime('x')", "throws Error: Native function format error: File.setTime(<path>, <time>)"},
        {"File.rename('x')", "throws Error: Native function format error: File.rename(<path>, <new path>)"},
        {"File.openDir()", "throws Error: Native function format error: File.openDir(<path>)"},
        {"File.prototype.read.call(new Mutex())", "throws Error: File.read: File not initialized"},
        {"File.prototype.open.call({}, 'a', 'rb')", "throws Error: File.open: File not initialized"},
        {"new File('/', 'zz').path", "/"},
        {"new File('', 'rb').length", "0"},
        {"File.status('')", "false"},
        {"File.openDir('/nonexistent/*').length", "0"},
        {"File.setTime('/tmp', NaN)", "false"},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.call), c.result) << c.call;
}

}  // namespace
