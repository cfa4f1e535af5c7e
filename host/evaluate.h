// Script evaluation for every entry into the engine: compiles source bytes
// as their Latin-1 widening (string literals of UTF-8 files stay byte
// strings) and runs them against the global object.
#pragma once

#include "engine.h"

namespace host {

// Leaves the completion value, or the error, in *slot. An error that escapes
// an outermost evaluation (no native running on the context) is reported;
// inside a native it is kept for the native to hand back.
bool evaluate(duk_context *ctx, const char *fileName, const char *source, HostValue *slot);

}  // namespace host
