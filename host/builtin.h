// What the host offers its built-in modules beyond the host API table.
#pragma once

#include "host_api.h"

namespace host {

const HostApi *hostApi();

// Depth of the context's request (1 while a thread's top-level script runs).
int requestDepth(HostContext *cx);
void collectGarbage(HostContext *cx);
// Collects, and gives back to the system what malloc then holds free, when
// the heap or the resident size grew since the last collection, at most
// every few seconds: called by a thread about to wait, so that the memory
// of a burst goes back to the system once the burst is over.
void collectAfterGrowth(HostContext *cx);

// Values the table has no slot for.
HostValue makeBoolean(HostContext *cx, bool value);
HostValue makeUndefined(HostContext *cx);
bool isUndefined(HostContext *cx, HostValue v);
bool isNumber(HostContext *cx, HostValue v);
bool isString(HostContext *cx, HostValue v);

// The prototype defineClass made for the class of that name (undefined
// when there is none), for natives that create objects of their class.
HostValue classPrototype(HostContext *cx, const char *className);

// JS_ReportError with the error's number as its code property, so that a
// script tells failures apart by number rather than by their text.
void reportErrorWithCode(HostContext *cx, int code, const char *format, ...);

// Prints a report in the error reporter's form, located at the calling
// script's line, without throwing: for natives whose call still succeeds.
void printReport(HostContext *cx, const char *format, ...);

// A function kept in the heap outside every context, so that a context on
// another thread can call it. keepFunction gives 0 when v is no function.
unsigned long keepFunction(HostContext *cx, HostValue v);
// Calls the kept function with the global object as this and forgets it; an
// error it does not catch is reported as one escaping an outermost script.
void callKeptFunction(HostContext *cx, unsigned long id);
void forgetKeptFunction(HostContext *cx, unsigned long id);

// Calls obj[name](arg) with obj as this. An error the method does not catch
// is reported as one escaping an outermost script; false when the call could
// not be made.
bool callMethod(HostContext *cx, HostValue obj, const char *name, HostValue arg);

}  // namespace host

// Each built-in module registers itself like an external one.
void registerSystem(HostContext *cx, const HostApi *api);
void registerMutex(HostContext *cx, const HostApi *api);
void registerFile(HostContext *cx, const HostApi *api);
void registerSocket(HostContext *cx, const HostApi *api);
void registerMQTT(HostContext *cx, const HostApi *api);
void registerUSB(HostContext *cx, const HostApi *api);
void registerWidget(HostContext *cx, const HostApi *api);
void registerWebView(HostContext *cx, const HostApi *api);
