#include "paint.h"

#include <pango/pangocairo.h>

#include <vector>

namespace ui {

namespace {

void paintImage(cairo_t *cr, const Painting &painting) {
    const Image &image = *painting.image;
    std::vector<unsigned char> pixels(image.pixels.begin(), image.pixels.begin() + size_t(image.width) * image.height * 4);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, image.width,
                                                                   image.height, image.width * 4);
    cairo_save(cr);
    cairo_scale(cr, double(painting.width) / image.width, double(painting.height) / image.height);
    cairo_set_source_surface(cr, surface, 0, 0);
    // Edges stay as they are when stretched instead of fading into nothing.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// x is the text's left edge, its centre or its right edge by alignment; y its top.
void paintText(cairo_t *cr, const Painting &painting) {
    PangoLayout *layout = pango_cairo_create_layout(cr);
    PangoFontDescription *font = pango_font_description_new();
    pango_font_description_set_family(font, painting.font.face.c_str());
    pango_font_description_set_absolute_size(font, painting.font.size * PANGO_SCALE);
    pango_font_description_set_weight(font, painting.font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, painting.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, painting.text.data(), int(painting.text.size()));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    double x = painting.textX;
    if (painting.centred) x -= logical.width / 2.0;
    else if (painting.rightAligned) x -= logical.width;
    uint32_t c = painting.colour;
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_move_to(cr, x, painting.textY);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

}  // namespace

void paintOnto(cairo_t *cr, const Painting &painting) {
    if (painting.image && painting.image->width > 0 && painting.image->height > 0) paintImage(cr, painting);
    if (painting.hasText) paintText(cr, painting);
}

}  // namespace ui
