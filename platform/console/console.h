// The console's control events: the terminal's interrupt and quit keys, its
// hang-up when it closes, and the request to terminate, each delivered to a
// handler on a watcher thread of its own, one event after the other.
#pragma once

namespace console {

enum class ControlEvent { interrupt, quit, hangUp, terminate };

using ControlHandler = void (*)(ControlEvent event);

// Installs the handler once for the process (later calls keep the first);
// the events stop ending the process. False when the watcher cannot start.
bool installControlHandler(ControlHandler handler);

}  // namespace console
