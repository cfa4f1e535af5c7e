// The shared engine: memory budget, contexts on many threads, requests.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <thread>
#include <vector>

#include "script_fixture.h"

using testing_host::api;
using testing_host::run;
using testing_host::runOnNewContext;

namespace {

TEST(Engine, AllocationPastTheBudgetIsCatchable) {
    // Twenty doublings make mega 2^20 = 1,048,576 characters long. Each pass joins a different
    // number to it, so no two strings are equal, and parts keeps them all reachable: collecting
    // garbage can't help, and the loop ends only when an allocation is refused.
    EXPECT_EQ(run("(function () { var parts = [], mega = 'x';"
                  "  for (var i = 0; i < 20; i++) mega += mega;"
                  "  try { for (;;) parts.push(mega + parts.length); }"
                  "  catch (e) { return e.message; } })()"),
              "alloc failed");
    // The engine still works after the refusal: 1000 empty slots have 999 separators between them,
    // 2 characters each, so 1998.
    EXPECT_EQ(run("new Array(1000).join('ok').length"), "1998");
}

// Each sleeps until all eight are in: a sleep that kept the request would
// keep the others out until its 20 s ceiling.
TEST(Engine, ThreadsSleepingWithTheRequestLeftOverlap) {
    run("var sleepers = 0, inside = 0;");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            // If a sleep held the request, the first seven threads would time out one by one with
            // inside at 1 to 7, and only the last would count itself: sleepers would be 1.
            runOnNewContext("(function () { inside++; var end = Date.now() + 20000;"
                            " while (inside < 8 && Date.now() < end) Probe.sleep(10);"
                            " if (inside == 8) sleepers++; })()");
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(run("sleepers"), "8") << "the sleeps ran one after another";
}

TEST(Engine, SharedGlobalCounterStaysExact) {
    run("var shared = {count: 0};");
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes an element of its own and nothing moves under
    // them.
    std::vector<std::string> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&results, i] {
            // Each thread yields 625 times (i = 0, 16, up to 9984), between whole increments. The
            // trailing Probe.depth() is the script's value: 1 shows that the yields put the
            // request depth back.
            results[i] = runOnNewContext("(function () { for (var i = 0; i < 10000; i++) { shared.count++; if (i % 16 == 0) Probe.yield(); } })();"
                                         " Probe.depth()");
        });
    for (auto &t : threads) t.join();
    for (const std::string &r : results) EXPECT_EQ(r, "1");
    EXPECT_EQ(run("shared.count"), "80000");
}

TEST(Engine, ContextsShareTheGlobalObject) {
    run("var fromMain = 'main';");
    std::string seen;
    std::thread t([&seen] { seen = runOnNewContext("fromOtherContext = 'thread'; fromMain"); });
    t.join();
    EXPECT_EQ(seen, "main");
    EXPECT_EQ(run("fromOtherContext"), "thread");
}

TEST(ExternalModule, DefinesAClassThatALaterThreadUses) {
    void *library = dlopen(TEST_MODULE_DIR "/counter_module.so", RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<HostModuleInit>(dlsym(library, "initModule"));
    ASSERT_NE(init, nullptr);
    HostContext *cx = testing_host::mainContext();
    // init defines classes in the engine, so it runs inside the main context's request; still
    // held, that request would keep the thread below out.
    api()->JS_ResumeRequest(cx, 1);
    init(cx, api());
    api()->JS_SuspendRequest(cx);

    std::string result;
    std::thread t([&result] { result = runOnNewContext("var c = new Counter(40); c.increment(); c.increment()"); });
    t.join();
    EXPECT_EQ(result, "42");
    // A record of another class never passes for a Counter.
    EXPECT_EQ(run("Counter.prototype.increment.call(new Gauge())"), "throws Error: Counter.increment: not initialized");
    // The record must be the object's own: one found through the prototype chain doesn't count.
    EXPECT_EQ(run("Counter.prototype.increment.call(Object.create(new Counter(1)))"),
              "throws Error: Counter.increment: not initialized");
    // The new prototype lets g find increment, but its record is still a Gauge's.
    EXPECT_EQ(run("var g = new Gauge(); Object.setPrototypeOf(g, Counter.prototype); "
                  "try { g.increment() } catch (e) { e.message }"),
              "Counter.increment: not initialized");
    // Nor does a constructor give a second record to an object that has one.
    EXPECT_EQ(run("var h = new Gauge(); Counter.call(h, 3)"), "throws Error: Counter: Counter not initialized");
    // h is a global, so it outlives the script that threw, and it still has no Counter record.
    EXPECT_EQ(run("Counter.prototype.increment.call(h)"), "throws Error: Counter.increment: not initialized");
    EXPECT_EQ(run("new Counter().increment.length + ' ' + typeof Counter"), "0 function");
}

}  // namespace
