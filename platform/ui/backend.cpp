/*
 * Picks the user interface backend on first use; later calls return the same object, whatever the
 * environment then says.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui.h"

namespace ui {

Backend &backend() {
    static std::unique_ptr<Backend> chosen([] {
        const char *name = std::getenv("TARVO_UI_BACKEND");
        return name && std::strcmp(name, "headless") == 0 ? makeHeadless() : makeGtk();
    }());
    return *chosen;
}

}  // namespace ui
