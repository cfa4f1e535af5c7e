/*
 * Draws one component onto a cairo context: the image first, stretched to the component's size,
 * then the text over it. Each public function asks paintApi for the table of library functions and
 * does nothing when it is incomplete. The two static painters get that table from paintOnto, so
 * they run only when every function was found.
 */
#include "paint.h"

#include <pango/pangocairo.h>

#include <vector>

#include "platform/library/on_demand.h"

namespace ui {

namespace {

// This one list makes both the slots of PaintApi and the lookup in paintApi, so a function called
// through the table has to be named here first.
#define PAINT_API_FUNCTIONS(F)                                                                                        \
    F(cairo_image_surface_create_for_data) F(cairo_save) F(cairo_scale) F(cairo_set_source_surface)                  \
    F(cairo_get_source) F(cairo_pattern_set_extend) F(cairo_set_operator) F(cairo_paint) F(cairo_restore)            \
    F(cairo_surface_destroy) F(cairo_set_source_rgb) F(cairo_move_to) F(pango_cairo_create_layout)                  \
    F(pango_cairo_show_layout) F(pango_layout_set_font_description) F(pango_layout_set_text)                         \
    F(pango_layout_set_width) F(pango_layout_set_wrap) F(pango_layout_get_pixel_extents)                             \
    F(pango_font_description_new) F(pango_font_description_set_family) F(pango_font_description_set_absolute_size)   \
    F(pango_font_description_set_weight) F(pango_font_description_set_style) F(pango_font_description_free)          \
    F(g_object_unref)

struct PaintApi {
    PAINT_API_FUNCTIONS(LIBRARY_FUNCTION_SLOT)
};

// Cairo, pango and GObject come with pangocairo: looking them up through its
// handle finds them among its dependencies. Null when one is missing.
const PaintApi *paintApi() {
    static PaintApi found;
    // A static is set once, at the first call, so a failed lookup is not tried again.
    static const bool complete = LIBRARY_FIND_ALL(PAINT_API_FUNCTIONS, library::OnDemand::pangoCairo, found);
    return complete ? &found : nullptr;
}

// Needs a width and height above zero, which paintOnto checks, and at least width x height x 4
// bytes of pixels.
void paintImage(const PaintApi &c, cairo_t *cr, const Painting &painting) {
    const Image &image = *painting.image;
    // Cairo wants writable memory and does not copy it, so this copy must outlive the surface
    // destroyed at the end.
    std::vector<unsigned char> pixels(image.pixels.begin(), image.pixels.begin() + size_t(image.width) * image.height * 4);
    cairo_surface_t *surface = c.cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, image.width,
                                                                     image.height, image.width * 4);
    c.cairo_save(cr);
    // An image 16 wide in a component 64 wide is scaled by 4.
    c.cairo_scale(cr, double(painting.width) / image.width, double(painting.height) / image.height);
    c.cairo_set_source_surface(cr, surface, 0, 0);
    // Edges stay as they are when stretched instead of fading into nothing.
    c.cairo_pattern_set_extend(c.cairo_get_source(cr), CAIRO_EXTEND_PAD);
    c.cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    c.cairo_paint(cr);
    // Undoes the scale, source and operator, so the text painted next is not stretched.
    c.cairo_restore(cr);
    c.cairo_surface_destroy(surface);
}

// x is the text's left edge, its centre or its right edge by alignment; y its top.
void paintText(const PaintApi &c, cairo_t *cr, const Painting &painting) {
    PangoLayout *layout = c.pango_cairo_create_layout(cr);
    PangoFontDescription *font = newFontDescription(painting.font);
    c.pango_layout_set_font_description(layout, font);
    c.pango_layout_set_text(layout, painting.text.data(), int(painting.text.size()));
    if (painting.wrapped) {
        // Lines break at the component's right edge: width 200 with textX 20 leaves 180 pixels,
        // given in pango units.
        c.pango_layout_set_width(layout, (painting.width - painting.textX) * PANGO_SCALE);
        c.pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    PangoRectangle logical;
    c.pango_layout_get_pixel_extents(layout, nullptr, &logical);
    double x = painting.textX;
    // For text 80 wide at textX 100, centred text starts at 60 and right-aligned text at 20.
    if (painting.centred) x -= logical.width / 2.0;
    else if (painting.rightAligned) x -= logical.width;
    uint32_t colour = painting.colour;
    // The colour is 0xRRGGBB, and cairo takes parts from 0 to 1: 0xFF8000 becomes 1, about 0.5 and
    // 0.
    c.cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
    c.cairo_move_to(cr, x, painting.textY);
    c.pango_cairo_show_layout(cr, layout);
    freeFontDescription(font);
    c.g_object_unref(layout);
}

}  // namespace

void paintOnto(cairo_t *cr, const Painting &painting) {
    const PaintApi *api = paintApi();
    if (!api) return;
    if (painting.image && painting.image->width > 0 && painting.image->height > 0) paintImage(*api, cr, painting);
    if (painting.hasText) paintText(*api, cr, painting);
}

void paintWhite(cairo_t *cr) {
    const PaintApi *api = paintApi();
    if (!api) return;
    api->cairo_set_source_rgb(cr, 1, 1, 1);
    api->cairo_paint(cr);
}

PangoFontDescription *newFontDescription(const Font &font) {
    const PaintApi *api = paintApi();
    if (!api) return nullptr;
    PangoFontDescription *description = api->pango_font_description_new();
    api->pango_font_description_set_family(description, font.face.c_str());
    // An absolute size is in device units rather than points, so the resolution does not change
    // it.
    api->pango_font_description_set_absolute_size(description, font.size * PANGO_SCALE);
    api->pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    api->pango_font_description_set_style(description, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return description;
}

// Accepts null, which newFontDescription returns when the libraries are missing.
void freeFontDescription(PangoFontDescription *description) {
    const PaintApi *api = paintApi();
    if (api && description) api->pango_font_description_free(description);
}

}  // namespace ui
