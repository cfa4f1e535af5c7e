// What the Widget module's files share: the host API table, component
// fields as numbers, texts and handles, and the event delivery.
#pragma once

#include <string>

#include "host/binding.h"
#include "platform/ui/ui.h"

namespace widget_module {

extern const HostApi *api;

// Handle numbers carry the handle's low 32 bits as a signed integer.
double handleNumber(ui::Handle handle);
ui::Handle handleOf(HostContext *cx, HostValue cmp, const char *field);

int intField(HostContext *cx, HostValue cmp, const char *name, double def);
// A UTF-16 field as UTF-8; def when it is absent.
std::string textField(HostContext *cx, HostValue cmp, const char *name, const char *def, bool *present = nullptr);
std::string bytesField(HostContext *cx, HostValue cmp, const char *name, const char *def);
ui::Font fontOf(HostContext *cx, HostValue cmp);

// Reports "Widget: Component is undefined" when it is.
bool hasComponent(HostContext *cx, HostValue cmp);

// The back end, ready once init (or an earlier create) stored the callback
// context; null before.
ui::Backend *uiBackend();
// Stores the callback context on the first call; answers whether the back
// end is usable.
bool startInterface(HostContext *cx);

}  // namespace widget_module
