// External modules: the load guard's rules for library files, and
// System.loadModule's results and messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/library/library.h"
#include "script_fixture.h"
#include "temp_folder.h"

using testing_host::run;

namespace {

// Checks which library files the guard accepts and what loading them from a script gives. The
// fixture builds a folder of files with chosen owners and modes and asks the library functions
// about them directly, while the parameterized suite goes through System.loadModule and compares
// result and printed message. The guard tests need root, because files they create must belong to
// root; otherwise SetUp skips them.
class SystemLibraryGuard : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the fixtures need root-owned files";
        inside_ = outside_.path() + "/inside";
        mkdir(inside_.c_str(), 0755);
    }
    std::string file(const std::string &name, mode_t mode) {
        std::string path = inside_ + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        fclose(f);
        // The mode given to new files by fopen depends on the umask, so the exact mode is set
        // afterwards.
        chmod(path.c_str(), mode);
        return path;
    }
    bool trusted(const std::string &path, std::string *real = nullptr) {
        return library::isTrusted(path, {inside_}, real);
    }

    // The folder inside_ lies within this one, so a file written here is outside the accepted
    // folder but is still cleaned up with it.
    TempFolder outside_;
    std::string inside_;
};

TEST_F(SystemLibraryGuard, TakesOnlyRootOwnedFilesNobodyElseCanWrite) {
    EXPECT_TRUE(trusted(file("good.so", 0644)));
    EXPECT_TRUE(trusted(file("readonly.so", 0444)));
    EXPECT_FALSE(trusted(file("world.so", 0646)));
    EXPECT_FALSE(trusted(file("group.so", 0664)));
    // Mode 0644 is accepted above for good.so, so the changed owner is the one reason for refusal.
    std::string foreign = file("foreign.so", 0644);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 0), 0);
    EXPECT_FALSE(trusted(foreign));
    mkdir((inside_ + "/folder.so").c_str(), 0755);
    EXPECT_FALSE(trusted(inside_ + "/folder.so"));
    EXPECT_FALSE(trusted(inside_ + "/missing.so"));
}

TEST_F(SystemLibraryGuard, LinksMustStayInside) {
    std::string target = file("real.so", 0644);
    ASSERT_EQ(symlink(target.c_str(), (inside_ + "/alias.so").c_str()), 0);
    std::string escaped = outside_.write("escaped.so", "", 0644);
    ASSERT_EQ(symlink(escaped.c_str(), (inside_ + "/escape.so").c_str()), 0);
    std::string real;
    EXPECT_TRUE(trusted(inside_ + "/alias.so", &real));
    // The guard reports the resolved file, not the link. The comparison holds as long as the
    // temporary folder's own path contains no links.
    EXPECT_EQ(real, target);
    EXPECT_FALSE(trusted(inside_ + "/escape.so"));
    // This path begins with the accepted folder's name but resolves outside it, so a plain prefix
    // check would wrongly take it.
    EXPECT_FALSE(trusted(inside_ + "/../escaped.so"));
}

TEST_F(SystemLibraryGuard, AFolderWithAnUntrustedCopyDoesNotHideATrustedOne) {
    std::string second = outside_.path() + "/second";
    mkdir(second.c_str(), 0755);
    file("lib.so", 0666);
    std::string good = second + "/lib.so";
    FILE *f = fopen(good.c_str(), "w");
    fclose(f);
    chmod(good.c_str(), 0644);
    // The first folder's copy has mode 0666 and is passed over, and the search goes on to the
    // second. With the first folder alone the result is an empty string.
    EXPECT_EQ(library::findTrusted("lib.so", {inside_, second}), good);
    EXPECT_EQ(library::findTrusted("lib.so", {inside_}), "");
}

struct LoadCase {
    const char *name;
    std::string path;
    const char *result;
    std::string printed;
};

class SystemLoadModule : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SystemLoadModule, GivesResultAndMessage) {
    ::testing::internal::CaptureStdout();
    // The path goes into a single-quoted script string unescaped, so a case must not contain
    // quotes or backslashes.
    std::string result = run("System.loadModule('" + GetParam().path + "')");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(SystemModules, SystemLoadModule, ::testing::Values(
    LoadCase{"MissingBareName", "no_such_module.so", "false", "Unable to load module 'no_such_module.so'\n"},
    LoadCase{"MissingPath", "/no/such/folder/module.so", "false", "Unable to load module '/no/such/folder/module.so'\n"},
    LoadCase{"SystemLibraryWithoutInitModule", "libz.so.1", "false", "Unable to init module 'libz.so.1'\n"},
    LoadCase{"GoodModule", TEST_MODULE_DIR "/counter_module.so", "true", ""}),
    [](const ::testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

// A path is taken only as an absolute one whose file and folder only root
// can change, as for a bare name.
TEST_F(SystemLibraryGuard, APathMustBeAbsoluteAndRootsAlone) {
    std::string module = TEST_MODULE_DIR "/counter_module.so", real;
    EXPECT_TRUE(library::isTrustedPath(module, &real));
    std::string copy = inside_ + "/copy.so";
    ASSERT_EQ(std::system(("cp '" + module + "' '" + copy + "'").c_str()), 0);
    // From here one thing is wrong at a time: first the file's mode, then the folder's. The last
    // check, with both put right, shows that nothing else caused the refusals.
    chmod(copy.c_str(), 0666);
    chmod(inside_.c_str(), 0755);
    EXPECT_FALSE(library::isTrustedPath(copy, &real)) << "a world-writable library";
    chmod(copy.c_str(), 0644);
    chmod(inside_.c_str(), 0777);
    EXPECT_FALSE(library::isTrustedPath(copy, &real)) << "in a world-writable folder";
    chmod(inside_.c_str(), 0755);
    EXPECT_TRUE(library::isTrustedPath(copy, &real));

    // The working directory belongs to the whole process, so it is saved here and restored before
    // the results are checked.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(inside_.c_str()), 0);
    ::testing::internal::CaptureStdout();
    // The same file was just accepted by its absolute path, so the relative form is what gets it
    // refused.
    std::string result = run("System.loadModule('./copy.so')");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(chdir(here), 0);
    EXPECT_EQ(result, "false") << "a relative path";
    EXPECT_FALSE(library::isTrustedPath("copy.so", &real));
}

TEST(SystemLoadModuleGlobals, AGoodModuleDefinesItsGlobal) {
    // If loading fails, the && yields false instead of 42, and Counter is never touched.
    EXPECT_EQ(run("System.loadModule('" TEST_MODULE_DIR "/counter_module.so') && new Counter(41).increment()"), "42");
}

}  // namespace
