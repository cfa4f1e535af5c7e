// What the host offers its built-in modules beyond the host API table.
#pragma once

#include "host_api.h"

namespace host {

const HostApi *hostApi();

// Depth of the context's request (1 while a thread's top-level script runs).
int requestDepth(HostContext *cx);
void collectGarbage(HostContext *cx);

}  // namespace host

// Each built-in module registers itself like an external one.
void registerSystem(HostContext *cx, const HostApi *api);
