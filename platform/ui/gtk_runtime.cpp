#include "gtk_runtime.h"

#include <mutex>
#include <thread>

namespace ui {

namespace {

std::thread::id interfaceThread;
const GtkApi *interfaceApi = nullptr;

}  // namespace

bool startGtk(const GtkApi &gtk) {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [&gtk] {
        started = gtk.gtk_init_check(nullptr, nullptr);
        interfaceThread = std::this_thread::get_id();
        interfaceApi = &gtk;
    });
    return started;
}

void onInterfaceThread(std::function<void()> call) {
    if (std::this_thread::get_id() == interfaceThread) return call();
    // An idle source runs only when the owner of the default context turns
    // its loop, never on the calling thread.
    auto *queued = new std::function<void()>(std::move(call));
    interfaceApi->g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) {
                (*static_cast<std::function<void()> *>(data))();
                return G_SOURCE_REMOVE;
            },
            queued, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

}  // namespace ui
