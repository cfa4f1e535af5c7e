// The paint of one component with cairo and pango: the premultiplied pixel
// string is cairo's ARGB32 layout on little-endian machines, so it is drawn
// as it is, stretched to the component's size.
#pragma once

#include <cairo.h>

#include "ui.h"

namespace ui {

void paintOnto(cairo_t *cr, const Painting &painting);

}  // namespace ui
