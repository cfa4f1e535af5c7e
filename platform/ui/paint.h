// The paint of one component with cairo and pango: the premultiplied pixel
// string is cairo's ARGB32 layout on little-endian machines, so it is drawn
// as it is, stretched to the component's size. Like GTK, the two libraries
// are opened on demand (the agent, which draws nothing, never maps them);
// without them nothing is drawn.
#pragma once

#include <cairo.h>
#include <pango/pango-font.h>

#include "ui.h"

namespace ui {

void paintOnto(cairo_t *cr, const Painting &painting);

// The erase of a window that does not erase itself.
void paintWhite(cairo_t *cr);

// The font as pango describes it, for freeFontDescription; null without pango.
PangoFontDescription *newFontDescription(const Font &font);
void freeFontDescription(PangoFontDescription *description);

}  // namespace ui
