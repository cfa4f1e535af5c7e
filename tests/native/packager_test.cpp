// The build's packager: an executable it makes runs its packaged
// scripts/startup.js from any folder, and the build's own tarvo carries
// the package of package/.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "file_fixture.h"

using file_fixture::TempDir;

namespace {

const std::string kPackager = std::string(TARVO_SOURCE_DIR) + "/tools/packager/package.sh";

// Runs a shell command; its standard output, and its exit status in *status.
std::string shell(const std::string &command, int *status) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

void makeDirs(const std::string &path) {
    std::filesystem::create_directories(path);
}

uint32_t bigEndian(const std::string &bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// The entry script of the fixture package: what it prints shows where its
// members came from.
const char *kFixtureStartup =
    "include('scripts/greeting.js');\n"
    "var fsd = System.package.afs.fsd;\n"
    "System.print([load.mode, greeting, File.codec(1, System.package.extract('bin/data.bin')),\n"
    "    fsd['bin/action.sh'].module, fsd['bin/action.sh'].extract, fsd['scripts/greeting.js'].module].join('|'));\n"
    "if (argv[1] == '-repack') {\n"
    "    include('scripts/libs/utils.js');\n"
    "    include('scripts/libs/logger.js');\n"
    "    include('scripts/libs/core/file.js');\n"
    "    var list = {};\n"
    "    list[argv[3]] = { dst: 'only.txt' };\n"
    "    File.createPackage(list, argv[2]);\n"
    "}\n";

class PackagerTool : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir / "source";
        makeDirs(source + "/scripts");
        makeDirs(source + "/bin");
        makeDirs(dir / "app");
        makeDirs(dir / "elsewhere");
        ASSERT_EQ(std::system(("cp -R '" TARVO_SOURCE_DIR "/package/scripts/libs' '" + source + "/scripts/libs'").c_str()), 0);
        file_fixture::writeFile(source + "/scripts/startup.js", kFixtureStartup);
        file_fixture::writeFile(source + "/scripts/greeting.js", "var greeting = 'from the package';");
        file_fixture::writeFile(source + "/bin/data.bin", file_fixture::allByteValues());
        file_fixture::writeFile(source + "/bin/action.sh", "#!/bin/sh\n");
        exe = dir / "app/tarvo";
        int status = -1;
        shell("sh '" + kPackager + "' '" TARVO_BARE_EXE "' '" + source + "' '" + exe + "'", &status);
        ASSERT_EQ(status, 0) << "the packager failed";
    }

    TempDir dir;
    std::string source, exe;
};

TEST_F(PackagerTool, PackagedExecutableRunsItsOwnStartupFromAnyFolder) {
    // Nothing of the package is on disk beside the executable.
    struct stat st;
    ASSERT_NE(stat((dir / "app/scripts").c_str(), &st), 0);
    int status = -1;
    std::string out = shell("cd '" + (dir / "elsewhere") + "' && ../app/tarvo", &status);
    EXPECT_EQ(status, 0);
    std::string digest = shell("sha1sum '" + source + "/bin/data.bin' | cut -c1-40", &status);
    digest.pop_back();
    EXPECT_EQ(out, "AFS|from the package|" + digest + "|shutdown|true|app\n");
}

TEST_F(PackagerTool, RepackagingKeepsOnlyTheExecutablePart) {
    std::string repacked = dir / "repacked";
    file_fixture::writeFile(dir / "only.txt", "only");
    int status = -1;
    // The executable is held whole as a byte string, as package.sh allows for;
    // a sanitizer build's executable outgrows the default budget.
    shell("TARVO_HEAP_BUDGET=1073741824 '" + exe + "' -repack '" + repacked + "' '" + (dir / "only.txt") + "'", &status);
    ASSERT_EQ(status, 0);
    std::string bare = file_fixture::readFile(TARVO_BARE_EXE), made = file_fixture::readFile(repacked);
    ASSERT_GT(made.size(), bare.size());
    EXPECT_TRUE(made.compare(0, bare.size(), bare) == 0) << "the old package was carried over";
    EXPECT_EQ(bigEndian(made, made.size() - 4), made.size() - bare.size());
}

// The release executable is the bare one stripped, except in a sanitizer build.
TEST(PackagedBuild, TarvoIsTheReleaseExecutableWithItsPackage) {
    std::string bareExe = TARVO_BARE_EXE;
    std::string packaged = bareExe.substr(0, bareExe.rfind("/bare/")) + "/tarvo";
    std::string release = file_fixture::readFile(TARVO_RELEASE_EXE), made = file_fixture::readFile(packaged);
    ASSERT_GT(made.size(), release.size() + 8);
    EXPECT_TRUE(made.compare(0, release.size(), release) == 0);
    EXPECT_EQ(bigEndian(made, made.size() - 8), 0xABCDABCDu);
    EXPECT_EQ(bigEndian(made, made.size() - 4), made.size() - release.size());
    struct stat st;
    ASSERT_EQ(stat(packaged.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

}  // namespace
