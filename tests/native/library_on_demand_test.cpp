// The on-demand table of desktop libraries: opened once whichever thread
// asks first, and a missing library or function is a null, never a crash.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/library/on_demand.h"

using library::OnDemand;

namespace {

// Looks only for the file in the system folders and does not open it; an empty path means it is
// absent. The tests use this to choose what to expect on the machine at hand.
bool systemHas(OnDemand which) { return !library::findTrusted(library::sonameOf(which), library::systemFolders()).empty(); }

}  // namespace

TEST(OnDemandLibrary, ThreadsAskingAtOnceGetTheOneHandle) {
    if (!systemHas(OnDemand::gtk)) GTEST_SKIP() << "no system GTK";
    // The vector has its full size before the threads start, so each one writes its own element
    // and nothing is moved meanwhile.
    std::vector<void *> handles(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < handles.size(); ++i) threads.emplace_back([&handles, i] { handles[i] = library::onDemand(OnDemand::gtk); });
    for (std::thread &t : threads) t.join();
    // Checked first, because eight nulls would also be equal to each other.
    ASSERT_NE(handles[0], nullptr);
    for (void *handle : handles) EXPECT_EQ(handle, handles[0]);
    auto version = library::onDemandFunction<unsigned (*)()>(OnDemand::gtk, "gtk_get_major_version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 3u);
}

TEST(OnDemandLibrary, WhatIsMissingIsNull) {
    // Holds on every machine: either the library or the function is missing.
    EXPECT_EQ(library::onDemandFunction<void (*)()>(OnDemand::notify, "no_such_function_anywhere"), nullptr);
    for (OnDemand which : {OnDemand::gtk, OnDemand::gdk, OnDemand::gdkPixbuf, OnDemand::webkit, OnDemand::javascriptCore, OnDemand::notify}) {
        if (systemHas(which)) continue;
        EXPECT_EQ(library::onDemand(which), nullptr) << library::sonameOf(which);
        EXPECT_EQ(library::onDemandFunction<void (*)()>(which, "any"), nullptr) << library::sonameOf(which);
    }
}
