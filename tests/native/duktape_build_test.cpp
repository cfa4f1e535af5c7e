// The engine as built here: its errors unwind as C++ exceptions, so a native
// function's destructors run when it throws a script error.
#include <gtest/gtest.h>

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

}  // namespace
