// The built-in start-up script: load and include in the test process, and
// whole runs of the bare executable with and without an appended package.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "file_fixture.h"
#include "script_fixture.h"
#include "startup_script.h"

using file_fixture::Member;
using file_fixture::TempDir;
using testing_host::run;
using testing_host::runOnNewContext;

namespace {

// Runs the embedded start-up script in the test process: argv[0] names no
// file, so there is no package, and scripts/startup.js comes from a folder
// made the working directory for the moment.
void defineLoader() {
    // The guard lets every test call this first while the script runs once per process; its
    // globals stay for the later run() calls. The flag is set before the work, so a failed first
    // call is not repeated. An ASSERT here leaves only this function, and the calling test goes
    // on.
    static bool done = false;
    if (done) return;
    done = true;
    TempDir entry;
    mkdir((entry / "scripts").c_str(), 0755);
    // Counts its own runs in a global. The typeof test is needed because reading an undeclared
    // name would throw; the first run gives 0 + 1 = 1, the value checked at the end of this
    // function.
    file_fixture::writeFile(entry / "scripts/startup.js", "entryRuns = (typeof entryRuns == 'number' ? entryRuns : 0) + 1;");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // The working directory belongs to the whole process. The result is therefore compared only
    // after the old directory is back, so that a wrong result cannot leave later tests in the
    // temporary folder.
    ASSERT_EQ(chdir(entry.path().c_str()), 0);
    std::string result = run(kStartupScript, "startupScript");
    ASSERT_EQ(chdir(before), 0);
    ASSERT_EQ(result, "undefined");
    ASSERT_EQ(run("[entryRuns, include.list['scripts/startup.js']].join()"), "1,true");
}

TEST(StartupLoader, ReadsDiskFilesWithoutAPackage) {
    defineLoader();
    TempDir dir;
    // The file has 256 bytes, so a content.length of 256 means one character per byte, with no
    // decoding of the high bytes.
    file_fixture::writeFile(dir / "data.bin", file_fixture::allByteValues());
    EXPECT_EQ(run("var l = load('" + (dir / "data.bin") + "'); [load.mode, l.time === File.status('" + (dir / "data.bin") +
                  "').time, l.content.length].join()"),
              "DISK,true,256");
    EXPECT_EQ(run("load('" + (dir / "data.bin") + "').content"), file_fixture::allByteValues());
    // A file that does not exist is no error for load: the content is undefined and the time is 0.
    EXPECT_EQ(run("var none = load('" + (dir / "none.js") + "'); [typeof none.content, none.time].join()"), "undefined,0");
    // join() writes null and undefined as empty text, hence the trailing comma for an afs without
    // a package.
    EXPECT_EQ(run("[global === this, typeof System.package, System.package.afs].join()"), "true,object,");
}

TEST(StartupLoader, IncludesEachExactPathOnce) {
    defineLoader();
    TempDir dir;
    file_fixture::writeFile(dir / "counter.js", "counted = (typeof counted == 'number' ? counted : 0) + 1;");
    // This file includes itself, which ends only if the path is put in the list before the file is
    // evaluated. If it were listed afterwards, the script would recurse.
    file_fixture::writeFile(dir / "self.js", "selfRuns = (typeof selfRuns == 'number' ? selfRuns : 0) + 1;"
                                             "include('" + (dir / "self.js") + "');");
    file_fixture::writeFile(dir / "bad.js", "badRuns = (typeof badRuns == 'number' ? badRuns : 0) + 1;\n"
                                            "throw new TypeError('bad include');");
    // Both spellings lead to the same file but differ as text. The list goes by the text, so the
    // second spelling runs the file again and counted goes from 1 to 2.
    std::string counter = "'" + (dir / "counter.js") + "'", respelled = "'" + dir.path() + "/./counter.js'";
    EXPECT_EQ(run("include(" + counter + "); include(" + counter + "); counted"), "1");
    EXPECT_EQ(run("include(" + respelled + "); [counted, include.list[" + counter + "], include.list[" + respelled +
                  "]].join()"),
              "2,true,true");
    EXPECT_EQ(run("include('" + (dir / "self.js") + "'); selfRuns"), "1");
    // The exception reaches the caller, yet the path stays in the list: the second include neither
    // throws nor runs the file, and badRuns remains 1.
    EXPECT_EQ(run("include('" + (dir / "bad.js") + "')"), "throws TypeError: bad include");
    EXPECT_EQ(run("include('" + (dir / "bad.js") + "'); [badRuns, include.list['" + (dir / "bad.js") + "']].join()"),
              "1,true");
    EXPECT_EQ(run("include('" + (dir / "missing.js") + "'); 'silent'"), "silent");
}

TEST(StartupLoader, AnotherThreadWaitsUntilTheIncludedPathIsLoaded) {
    defineLoader();
    TempDir dir;
    std::string slow = "'" + (dir / "slow.js") + "'";
    // The pause between the two globals holds the file half loaded. The second thread polls for
    // slowStarted before it includes the same path; an include that returned early would find
    // slowDone still undefined and give "undefined" instead of "boolean".
    file_fixture::writeFile(dir / "slow.js", "slowStarted = true; Probe.sleep(300); slowDone = true;");
    std::string first, second;
    std::thread loader([&first, slow] { first = runOnNewContext("include(" + slow + "); typeof slowDone"); });
    std::thread waiter([&second, slow] {
        second = runOnNewContext("while (typeof slowStarted == 'undefined') Probe.sleep(5);"
                                 "include(" + slow + "); typeof slowDone");
    });
    loader.join();
    waiter.join();
    EXPECT_EQ(first, "boolean");
    EXPECT_EQ(second, "boolean") << "include returned before the file had loaded";
}

// --- whole runs of the executable ------------------------------------------

struct Output {
    std::string text;
    // The exit code, or -1 when the pipe could not be opened or the shell did not exit normally.
    int status;
};

Output runExecutable(const TempDir &dir) {
    // The scripts are looked up by relative path, so the executable has to start inside the
    // folder. Error output is merged into the same pipe, which lets the tests compare everything
    // printed as one text.
    std::string command = "cd '" + dir.path() + "' && ./tarvo 2>&1";
    Output out{"", -1};
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

void installExecutable(const TempDir &dir, const std::string &appended) {
    file_fixture::writeFile(dir / "tarvo", file_fixture::readFile(TARVO_BARE_EXE) + appended);
    chmod((dir / "tarvo").c_str(), 0755);
}

void writeDiskScripts(const TempDir &dir) {
    mkdir((dir / "scripts").c_str(), 0755);
    // Each disk script prints a text of its own, so the output tells which copy of a path was run
    // and in what order.
    file_fixture::writeFile(dir / "scripts/startup.js",
                            "System.print('disk startup ' + load.mode); include('scripts/run.js'); include('only.js');");
    file_fixture::writeFile(dir / "scripts/run.js", "System.print('disk run');");
    file_fixture::writeFile(dir / "only.js", "System.print('disk only');");
}

TEST(StartupRun, PackageMembersShadowTheDisk) {
    TempDir dir;
    writeDiskScripts(dir);
    std::vector<Member> members = {
        {"scripts/startup.js", "System.print('member startup ' + load.mode); include('scripts/run.js');"
                               "include('only.js'); System.print(load('scripts/run.js').time);",
         1700000000000, "module:\"app\""},
        {"scripts/run.js", "System.print('member run');", 1700000005000, "module:\"app\""},
    };
    // A signature-sized tail after the block, as a signed executable has.
    installExecutable(dir, file_fixture::packageBlock(members) + file_fixture::randomBytes(11800, 5));
    // Only startup.js and run.js are members; only.js is found on disk although a package is
    // present. The last line printed is the time of the run.js member, 1700000005000, not that of
    // the disk file.
    Output out = runExecutable(dir);
    EXPECT_EQ(out.text, "member startup AFS\nmember run\ndisk only\n1700000005000\n");
    EXPECT_EQ(out.status, 0);
}

TEST(StartupRun, WithoutAPackageScriptsComeFromDisk) {
    TempDir dir;
    writeDiskScripts(dir);
    installExecutable(dir, "");
    Output out = runExecutable(dir);
    EXPECT_EQ(out.text, "disk startup DISK\ndisk run\ndisk only\n");
    EXPECT_EQ(out.status, 0);
}

TEST(StartupRun, ASyntaxErrorInTheEntryScriptIsPrintedAsItsSourceForm) {
    TempDir dir;
    installExecutable(dir, "");
    mkdir((dir / "scripts").c_str(), 0755);
    // The error stands in the third line, which is the line number expected at the end of the
    // message.
    file_fixture::writeFile(dir / "scripts/startup.js", "var a = 1;\nvar b = 2;\nvar c = ;\n");
    Output out = runExecutable(dir);
    // With position 0, rfind compares at the start only, so this is a test for the prefix. The
    // wording of the message between prefix and tail is left open.
    EXPECT_EQ(out.text.rfind("(new SyntaxError(\"", 0), 0u) << out.text;
    std::string tail = "\", \"scripts/startup.js\", 3))\n";
    // Guards the subtraction below, which would wrap around for a shorter output and make substr
    // throw.
    ASSERT_GE(out.text.size(), tail.size());
    EXPECT_EQ(out.text.substr(out.text.size() - tail.size()), tail) << out.text;
    EXPECT_EQ(out.text.find('\n'), out.text.size() - 1) << "printed more than once";
    // A start that cannot begin is a failed start.
    EXPECT_EQ(out.status, 1);
}

}  // namespace
