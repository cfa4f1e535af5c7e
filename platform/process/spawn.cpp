// Programs found and started with posix_spawn: no shell ever sees a
// command line, and a child inherits no descriptor and no signal setting of
// the agent.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"

extern char **environ;

namespace process {

namespace {

std::string executableFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    std::string self(path, n);
    return self.substr(0, self.rfind('/'));
}

bool isRegularFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only prefixes the current folder, without tidying the path: ./tool in /home/u becomes
// /home/u/./tool. When the current folder cannot be read, the path comes back relative.
std::string absolute(const std::string &path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// The order is the search priority: findProgram takes the first hit. Empty PATH entries are
// dropped rather than read as the current folder, so /usr/bin::/bin adds just /usr/bin and /bin.
std::vector<std::string> searchFolders() {
    std::vector<std::string> folders{executableFolder()};
    const char *path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    for (size_t start = 0;;) {
        size_t colon = list.find(':', start);
        std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!folder.empty()) folders.push_back(folder);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return folders;
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t *get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Ignored signals and the signal mask survive exec, so both are reset for the child. The sets take
// effect only because the two flags are set.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attr_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    posix_spawnattr_t *get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// Both ends close-on-exec: the child gets its own end only through dup2.
struct Pipe {
    int read = -1;
    int write = -1;
    // Closes whatever was not released. When spawn returns, this drops the caller's copies of the
    // child's ends, without which readOutput would never see the end of a pipe, and the write end
    // of the input, which gives the child its end of input at once.
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    // Passes ownership to the caller: the destructor then skips this end.
    int releaseRead() {
        int fd = read;
        read = -1;
        return fd;
    }
};

}  // namespace

bool isExecutableFile(const std::string &path) { return isRegularFile(path) && access(path.c_str(), X_OK) == 0; }

std::string findProgram(const std::string &name) {
    if (name.empty()) return std::string();
    // Being executable is not required here; spawn gives a file that is not to /bin/sh.
    if (name.find('/') != std::string::npos) return isRegularFile(name) ? absolute(name) : std::string();
    for (const std::string &folder : searchFolders()) {
        std::string candidate = folder + "/" + name;
        if (isRegularFile(candidate)) return absolute(candidate);
    }
    return std::string();
}

int spawn(const SpawnRequest &request, Child *child) {
    if (request.argv.empty()) return -ENOENT;
    // Resolved before the child changes folder: the caller's folder applies.
    std::string program = findProgram(request.argv[0]);
    if (program.empty()) return -ENOENT;
    std::vector<std::string> args = request.argv;
    // A script's argv is rebuilt around the resolved path, which sh can still open after the
    // folder change: {setup, -q} found as /opt/a/setup becomes {/bin/sh, /opt/a/setup, -q}.
    if (!isExecutableFile(program)) {
        args[0] = program;
        args.insert(args.begin(), "/bin/sh");
        program = "/bin/sh";
    }

    FileActions actions;
    Pipe in, out, err;
    if (request.capture) {
        if (!in.open() || !out.open() || !err.open()) return -errno;
        posix_spawn_file_actions_adddup2(actions.get(), in.read, 0);
        posix_spawn_file_actions_adddup2(actions.get(), out.write, 1);
        posix_spawn_file_actions_adddup2(actions.get(), err.write, 2);
    }
    if (!request.directory.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), request.directory.c_str());
    // File actions run in the order added, so this must follow the dup2 calls: earlier it would
    // close the pipe ends they copy from.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    // The pointers lead into args, which must stay unchanged until posix_spawn returns.
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    SpawnAttributes attributes;
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    // posix_spawn hands back the error number as its result, not in errno.
    if (rc != 0) return -rc;
    child->pid = pid;
    if (request.capture) {
        child->out = out.releaseRead();
        child->err = err.releaseRead();
    }
    return 0;
}

Capture readOutput(Child &child, std::string *out, std::string *err) {
    struct Stream {
        int fd;
        std::string *text;
        bool noMemory;
    } streams[2] = {{child.out, out, false}, {child.err, err, false}};
    char chunk[65536];
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        // poll skips a negative descriptor and leaves its revents at 0, so a finished stream can
        // keep its place in the array.
        pollfd fds[2] = {{streams[0].fd, POLLIN, 0}, {streams[1].fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up too: what is left in the pipe comes first, then
            // 0 marks the end.
            if (streams[i].fd < 0 || !fds[i].revents) continue;
            ssize_t n = read(streams[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(streams[i].fd);
                streams[i].fd = -1;
                continue;
            }
            if (streams[i].noMemory) continue;
            try {
                streams[i].text->append(chunk, n);
            } catch (const std::bad_alloc &) {
                streams[i].noMemory = true;
                // Swapping with an empty string gives the buffer back, which clear need not do;
                // later chunks are read and dropped.
                std::string().swap(*streams[i].text);
            }
        }
    }
    for (Stream &s : streams)
        if (s.fd >= 0) close(s.fd);
    child.out = child.err = -1;
    if (streams[0].noMemory) return Capture::noMemoryForStdout;
    if (streams[1].noMemory) return Capture::noMemoryForStderr;
    return Capture::complete;
}

// exitCode is written only on success: an exit with 3 gives 3, a kill by signal 9 gives 137.
bool waitExit(pid_t pid, uint32_t *exitCode) {
    int status;
    pid_t rc;
    do rc = waitpid(pid, &status, 0);
    while (rc < 0 && errno == EINTR);
    if (rc != pid) return false;
    if (WIFEXITED(status)) *exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) *exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    else return false;
    return true;
}

}  // namespace process
