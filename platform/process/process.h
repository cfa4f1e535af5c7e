// Starting programs: command lines split into argument vectors, programs
// found and spawned without a shell, their output captured, their exit
// awaited, and children nobody waits for reaped.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace process {

// Splits a whole command line, program first, by the quoting rules that
// programs of the other platform apply to their own command line: the
// program name ends at a blank outside quotes, quotes in it only group;
// in the arguments, 2n backslashes before a quote give n backslashes and the
// quote groups, 2n+1 give n backslashes and a literal quote, "" inside a
// quoted part gives one quote, other backslashes are literal.
std::vector<std::string> splitCommandLine(const std::string &line);
// The same rules for a list of arguments alone (no program name).
std::vector<std::string> splitArguments(const std::string &arguments);

// The absolute path of the program a command names: a name with a slash as
// given (relative names against the current folder), otherwise the first
// regular file of that name in the executable's folder, then in PATH. Empty
// when there is none.
std::string findProgram(const std::string &name);
// True for a regular file the caller may execute.
bool isExecutableFile(const std::string &path);

// A path that reads the file this process runs, opened at the first call
// (the start of main), whatever was moved to its name since.
const std::string &runningExecutable();

struct SpawnRequest {
    std::vector<std::string> argv;  // argv[0] names the program as written
    std::string directory;           // the child's working folder; empty: the caller's
    bool capture = false;            // standard streams on pipes, input at its end at once
};

struct Child {
    pid_t pid = -1;
    int out = -1;  // read ends while capturing
    int err = -1;
};

// Starts the program with the caller's current environment, default signal
// dispositions, an empty signal mask and no descriptor beyond 0 to 2. A
// program file that is not executable runs as a script of /bin/sh.
// Returns 0 or -errno.
int spawn(const SpawnRequest &request, Child *child);

enum class Capture { complete, noMemoryForStdout, noMemoryForStderr };

// Reads both pipes to their ends at the same time, so that a child filling
// one of them never blocks, and closes them. On a memory failure the pipe is
// still drained (the child must be able to end) and the failure returned.
Capture readOutput(Child &child, std::string *out, std::string *err);

// Waits for the child to end. False when its status cannot be read; a child
// ended by a signal gives 128 plus the signal's number.
bool waitExit(pid_t pid, uint32_t *exitCode);

// Runs a program to its end with its output captured: spawn, readOutput and
// waitExit in one. False when it cannot be started or its status read.
bool run(const std::vector<std::string> &argv, uint32_t *exitCode, std::string *out, std::string *err);

// Hands a child nobody waits for to the reaper, which collects it when it
// ends without ever touching the status of other children.
void releaseChild(pid_t pid);

// Hands a file, folder, document, URL or program to the desktop: a program
// runs with the arguments, anything else goes to the desktop's opener
// (TARVO_OPEN_COMMAND, default xdg-open); elevate runs either through the
// elevation helper (TARVO_ELEVATE_COMMAND, default pkexec). True once started.
bool openWithDesktop(const std::string &file, const std::vector<std::string> &arguments, bool elevate);

}  // namespace process
