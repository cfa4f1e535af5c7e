/*
 * Looks up the libpng functions once and shares the table with later callers.
 */
#include "png_library.h"

#include "platform/library/on_demand.h"

const PngLibrary *pngLibrary(void) {
    static PngLibrary found;
    static const bool complete = LIBRARY_FIND_ALL(PNG_LIBRARY_FUNCTIONS, library::OnDemand::png, found);
    return complete ? &found : nullptr;
}
