// The natives of the Widget table, one declaration per function.
#pragma once

#include "host/host_api.h"

namespace widget_module {

// Gives every declaration the one signature that the table in widget.cpp needs:
// WIDGET_NATIVE(show) declares widget_show. A definition with other parameters would be a separate
// overload, and the table's entry would then fail to link.
#define WIDGET_NATIVE(name) int widget_##name(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval)
WIDGET_NATIVE(init);
WIDGET_NATIVE(create);
WIDGET_NATIVE(destroy);
WIDGET_NATIVE(show);
WIDGET_NATIVE(setWindowTop);
WIDGET_NATIVE(refresh);
WIDGET_NATIVE(draw);
WIDGET_NATIVE(resize);
WIDGET_NATIVE(loadImage);
WIDGET_NATIVE(loadIcon);
WIDGET_NATIVE(getProperty);
WIDGET_NATIVE(setSystray);
WIDGET_NATIVE(eventLoop);
WIDGET_NATIVE(popupMenu);
WIDGET_NATIVE(messageBox);
WIDGET_NATIVE(playSound);
WIDGET_NATIVE(openFileDialog);
WIDGET_NATIVE(openDirDialog);
#undef WIDGET_NATIVE

}  // namespace widget_module
