// The host's main routine: engine set-up, built-in modules, argv and envp,
// the built-in start-up script, teardown.
#pragma once

namespace host {

// Returns the process's exit status.
int runStartupScript(int argc, char **argv, char **envp);

// Creates the engine and registers the modules; false when the engine cannot
// be created. Does nothing when it exists already.
bool initRuntime();
// initRuntime, then argv and envp; the main context is left in its request.
bool startRuntime(int argc, char **argv, char **envp);
void shutdownRuntime();

}  // namespace host
