// Runs scripts on the host's engine inside the test process. The engine is
// started once; the main context leaves its request between calls so that
// test threads can enter the engine too.
#pragma once

#include <string>

#include "host/host_api.h"

#include <gtest/gtest.h>

namespace testing_host {

// One row of a table of scripts and the results they must give.
struct ScriptCase {
    const char *name;
    const char *source;
    const char *expected;
};

inline std::string caseName(const ::testing::TestParamInfo<ScriptCase> &info) { return info.param.name; }

HostContext *mainContext();
const HostApi *api();

// Evaluates source on the main context; the result's string form, or
// "throws <name>: <message>" (or "throws <value>") when it throws.
std::string run(const std::string &source, const char *fileName = "test.js");

// The same on a context of its own, on the calling thread.
std::string runOnNewContext(const std::string &source, const char *fileName = "runThread");

}  // namespace testing_host
