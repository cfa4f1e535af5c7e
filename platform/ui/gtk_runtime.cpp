#include "gtk_runtime.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ui {

namespace {

std::atomic<bool> ready{false};
std::thread::id gtkThread;
decltype(&::g_idle_add) idleAdd = nullptr;

// An idle source is dispatched only by the thread that turns the default
// context, never on the thread that adds it (g_main_context_invoke would run
// the call right there whenever the GTK thread is not inside its loop).
void queue(std::function<void()> *call) {
    idleAdd(
            [](gpointer data) -> gboolean {
                std::unique_ptr<std::function<void()>> call(static_cast<std::function<void()> *>(data));
                (*call)();
                return G_SOURCE_REMOVE;
            },
            call);
}

}  // namespace

bool startGtk(const GtkApi &gtk) {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [&gtk] {
        started = gtk.gtk_init_check(nullptr, nullptr);
        gtkThread = std::this_thread::get_id();
        idleAdd = gtk.g_idle_add;
        ready.store(started, std::memory_order_release);
    });
    return started;
}

bool onGtkThread() {
    return ready.load(std::memory_order_acquire) && std::this_thread::get_id() == gtkThread;
}

void postToGtk(std::function<void()> call) {
    if (!ready.load(std::memory_order_acquire)) return;
    if (onGtkThread()) return call();
    queue(new std::function<void()>(std::move(call)));
}

void runOnGtk(const std::function<void()> &call) {
    if (!ready.load(std::memory_order_acquire)) return;
    if (onGtkThread()) return call();
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    queue(new std::function<void()>([&] {
        call();
        std::lock_guard<std::mutex> hold(mutex);
        finished = true;
        done.notify_all();
    }));
    std::unique_lock<std::mutex> hold(mutex);
    done.wait(hold, [&finished] { return finished; });
}

}  // namespace ui
