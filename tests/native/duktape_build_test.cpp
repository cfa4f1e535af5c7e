// The engine as built here: its errors unwind as C++ exceptions, so a native
// function's destructors run when it throws a script error; local time
// comes from the process's zone, summer time included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <duktape.h>

namespace {

bool guardDestroyed = false;

struct Guard {
    ~Guard() { guardDestroyed = true; }
};

duk_ret_t throwWithGuard(duk_context *ctx) {
    Guard guard;
    return duk_error(ctx, DUK_ERR_ERROR, "thrown past a destructor");
}

TEST(DuktapeBuild, ScriptErrorsRunTheDestructorsTheyUnwind) {
    duk_context *ctx = duk_create_heap_default();
    ASSERT_NE(ctx, nullptr);
    duk_push_c_function(ctx, throwWithGuard, 0);
    EXPECT_EQ(duk_pcall(ctx, 0), DUK_EXEC_ERROR);
    EXPECT_STREQ(duk_safe_to_string(ctx, -1), "Error: thrown past a destructor");
    EXPECT_TRUE(guardDestroyed) << "the engine longjmps: DUK_USE_CPP_EXCEPTIONS is not in effect";
    duk_destroy_heap(ctx);
}

TEST(DuktapeBuild, LocalTimeFollowsTheZoneWithItsSummerTime) {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    duk_context *ctx = duk_create_heap_default();
    ASSERT_NE(ctx, nullptr);
    const struct {
        const char *utc;
        int hours;
    } cases[] = {
        {"2026-01-15T12:00:00Z", 13},
        {"2026-07-15T12:00:00Z", 14},
        // The last hour of summer time and the first after it.
        {"2026-10-25T00:30:00Z", 2},
        {"2026-10-25T01:30:00Z", 2},
        {"1971-01-01T00:00:00Z", 1},
        {"2037-12-31T23:00:00Z", 0},
    };
    for (const auto &c : cases) {
        std::string source = std::string("new Date('") + c.utc + "').getHours()";
        ASSERT_EQ(duk_peval_string(ctx, source.c_str()), 0) << duk_safe_to_string(ctx, -1);
        EXPECT_EQ(duk_get_int(ctx, -1), c.hours) << c.utc;
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
    unsetenv("TZ");
}

}  // namespace
