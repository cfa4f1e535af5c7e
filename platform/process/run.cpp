/*
 * Runs a program and blocks until it ends, draining its output before the wait so full pipes
 * cannot stall it.
 */
#include "process.h"

namespace process {

bool run(const std::vector<std::string> &argv, uint32_t *exitCode, std::string *out, std::string *err) {
    SpawnRequest request;
    request.argv = argv;
    request.capture = true;
    Child child;
    if (spawn(request, &child) != 0) return false;
    readOutput(child, out, err);
    return waitExit(child.pid, exitCode);
}

}  // namespace process
