// Widget.loadImage on PNG files written by libpng, and the paint of images
// and text checked by the pixels cairo leaves.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/paint.h"
#include "png_writer.h"
#include "script_fixture.h"

namespace {

using testing_host::run;

// The file as a script string literal of byte escapes.
std::string literalOf(const PngSpec &spec) {
    size_t length = 0;
    // The buffer belongs to the caller and is released with free() below.
    unsigned char *bytes = writePng(&spec, &length);
    EXPECT_NE(bytes, nullptr);
    std::string literal = "'";
    // Room for a backslash, an x, two hex digits and the closing zero.
    char escape[5];
    for (size_t i = 0; i < length; ++i) {
        // Each byte becomes exactly four characters, so quotes, zeros and line ends in the PNG
        // can't break the script. The truncated and damaged files below rely on that width to find
        // a byte's place.
        std::snprintf(escape, sizeof escape, "\\x%02x", bytes[i]);
        literal += escape;
    }
    std::free(bytes);
    return literal + "'";
}

// "WxH:b,g,r,a,..." of the image loadImage makes from the bytes.
std::string loaded(const std::string &literal) {
    // The script turns the pixel string into decimal codes, one character per byte, so that binary
    // content comes back as plain text.
    return run("(function () { var image = Widget.loadImage(" + literal + "), out = [];"
               "for (var i = 0; i < image.imageContent.length; i++) out.push(image.imageContent.charCodeAt(i));"
               "return image.imageWidth + 'x' + image.imageHeight + ':' + out.join(','); })()");
}

struct ImageCase {
    const char *name;
    PngSpec spec;
    const char *expected;
};

const unsigned char kRgb8[] = {10, 20, 30, 200, 100, 50};
// One pixel with 16-bit samples, high byte first: 0x1234, 0xABCD and 0xFFFF come out as 18, 171
// and 255.
const unsigned char kRgb16[] = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF};
const unsigned char kPaletteIndexes[] = {0, 1, 2};
// Red, blue and green, three bytes each.
const unsigned char kPalette[] = {255, 0, 0, 0, 0, 255, 0, 255, 0};
// Only two entries for three colours: the third, green, has none and is expected to be opaque.
const unsigned char kPaletteAlpha[] = {128, 0};
// R, G, B, A: (B, G, R) = (255, 128, 0) at half alpha, then alpha 0 and 254.
const unsigned char kRgba[] = {0, 128, 255, 128, 90, 90, 90, 0, 255, 255, 255, 254, 1, 2, 3, 255};
const unsigned char kGrey[] = {7, 250};

// Expected pixels are in the order B, G, R, A with the colours multiplied by alpha. The numbers
// follow colour * alpha / 256 rounded down: 255 at alpha 128 gives 127, and 255 at alpha 254 gives
// 253. At alpha 255 a colour stays as it is, so 1, 2, 3 becomes 3, 2, 1, and at alpha 0 it becomes
// 0.
const ImageCase kImageCases[] = {
    {"rgb8", {2, 1, 8, PNG_COLOR_TYPE_RGB, kRgb8, nullptr, 0, nullptr, 0}, "2x1:30,20,10,255,50,100,200,255"},
    {"rgb16", {1, 1, 16, PNG_COLOR_TYPE_RGB, kRgb16, nullptr, 0, nullptr, 0}, "1x1:255,171,18,255"},
    {"paletteWithTransparency", {3, 1, 8, PNG_COLOR_TYPE_PALETTE, kPaletteIndexes, kPalette, 3, kPaletteAlpha, 2},
     "3x1:0,0,127,128,0,0,0,0,0,255,0,255"},
    {"premultiplied", {2, 2, 8, PNG_COLOR_TYPE_RGBA, kRgba, nullptr, 0, nullptr, 0},
     "2x2:127,64,0,128,0,0,0,0,253,253,253,254,3,2,1,255"},
    {"greyWidened", {2, 1, 8, PNG_COLOR_TYPE_GRAY, kGrey, nullptr, 0, nullptr, 0}, "2x1:7,7,7,255,250,250,250,255"},
};

TEST(WidgetLoadImage, DecodesTheTable) {
    for (const ImageCase &c : kImageCases) EXPECT_EQ(loaded(literalOf(c.spec)), c.expected) << c.name;
}

TEST(WidgetLoadImage, RefusesWhatIsNoWholePng) {
    std::string whole = literalOf(kImageCases[0].spec);
    // The opening quote and 40 bytes of four characters, then a new closing quote. The cut lies
    // past the 33 bytes of signature and header chunk, so the header is whole and the data after
    // it is missing.
    std::string truncated = whole.substr(0, 1 + 4 * 40) + "'";
    std::string corrupt = whole;
    // Byte 20 is the first byte of the height, after 8 bytes of signature, 8 of chunk length and
    // type and 4 of width. It was 0 for a height of 1, so 0xff really changes the chunk.
    corrupt.replace(1 + 4 * 20, 4, "\\xff");
    for (const std::string &data : {std::string("'\\x89PNG\\r'"), std::string("'GIF89a-not-a-png'"), truncated})
        EXPECT_EQ(run("Widget.loadImage(" + data + ")"),
                  "throws Error: Widget.loadImage: the data is not a decodable PNG image")
            << data;
    EXPECT_EQ(run("Widget.loadIcon('12345')"), "throws Error: Widget.loadIcon: the data is not a decodable PNG image");
    EXPECT_EQ(run("Widget.loadImage()"), "throws Error: Native function format error: Widget.loadImage(<imageFileContent>)");
    // A damaged header chunk fails its checksum inside libpng.
    EXPECT_EQ(run("typeof Widget.loadImage(" + corrupt + ")").substr(0, 6), "throws");
}

// A white canvas that paints land on; pixels read back as 0xAARRGGBB.
class Canvas {
public:
    Canvas(int width, int height) : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
        cr_ = cairo_create(surface_);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
    }
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    void paint(const ui::Painting &painting) {
        ui::paintOnto(cr_, painting);
        // Cairo may hold back drawing, so it must be flushed before the pixels are read straight
        // from memory.
        cairo_surface_flush(surface_);
    }
    uint32_t at(int x, int y) const {
        // Rows are a stride apart, which is counted in bytes and may be more than four times the
        // width.
        const unsigned char *row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        return reinterpret_cast<const uint32_t *>(row)[x];
    }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // Columns holding any pixel that is not white.
    void inkColumns(int *first, int *last) const {
        *first = -1;
        *last = -1;
        // Goes from left to right, so the first hit sets the start and later ones move the end. A
        // blank canvas leaves both at -1.
        for (int x = 0; x < width(); ++x)
            for (int y = 0; y < height(); ++y)
                if (at(x, y) != 0xFFFFFFFF) {
                    if (*first < 0) *first = x;
                    *last = x;
                    break;
                }
    }

private:
    cairo_surface_t *surface_;
    cairo_t *cr_;
};

ui::Painting textPainting(const char *text, int x) {
    ui::Painting painting;
    painting.width = 100;
    painting.height = 40;
    painting.hasText = true;
    painting.text = text;
    painting.textX = x;
    painting.font.size = 20;
    painting.font.bold = true;
    return painting;
}

TEST(WidgetPaint, RightAlignedTextEndsAtItsX) {
    Canvas canvas(100, 40);
    ui::Painting painting = textPainting("Tarvo", 98);
    painting.rightAligned = true;
    canvas.paint(painting);
    int first, last;
    canvas.inkColumns(&first, &last);
    // Fails on a blank canvas too, where the first column is -1.
    EXPECT_GT(first, 30);
    EXPECT_LE(last, 98);
    // The few columns of slack allow for the blank edge a font leaves beside its last letter.
    EXPECT_GE(last, 92);
}

TEST(WidgetPaint, CentredTextSitsOnItsX) {
    Canvas canvas(100, 40);
    ui::Painting painting = textPainting("HHHH", 50);
    painting.centred = true;
    canvas.paint(painting);
    int first, last;
    canvas.inkColumns(&first, &last);
    EXPECT_GT(first, 5);
    // The middle of the ink is measured, not that of the text's box; H looks the same from both
    // sides, so 3 pixels are enough for the font's margins.
    EXPECT_NEAR((first + last) / 2.0, 50, 3);
}

TEST(WidgetPaint, TextTakesItsColourAsRgb) {
    Canvas canvas(100, 40);
    // Full blocks leave large solid areas, so some pixels carry the pure colour, free of the
    // smoothing at the edges of letters.
    ui::Painting painting = textPainting("\u2588\u2588\u2588", 0);
    painting.font.size = 30;
    painting.colour = 0x007BC1;
    canvas.paint(painting);
    bool found = false;
    for (int x = 0; x < 100 && !found; ++x)
        for (int y = 0; y < 40 && !found; ++y) found = canvas.at(x, y) == 0xFF007BC1;
    EXPECT_TRUE(found) << "no pixel of R 00, G 7B, B C1";
}

TEST(WidgetPaint, ImagesBlendByTheirPremultipliedAlphaAndStretch) {
    Canvas canvas(10, 10);
    ui::Image image;
    image.width = 2;
    image.height = 1;
    // Opaque blue, then red at half alpha premultiplied (B, G, R, A).
    image.pixels = std::string("\xFF\x00\x00\xFF\x00\x00\x80\x80", 8);
    ui::Painting painting;
    // The painting holds a pointer, so the image has to live until paint() returns.
    painting.image = &image;
    painting.width = 10;
    painting.height = 10;
    canvas.paint(painting);
    // Two pixels stretched over ten columns take five each; columns 1 and 8 lie away from the
    // seam, where smoothing may mix them.
    EXPECT_EQ(canvas.at(1, 5), 0xFF0000FFu) << "opaque blue covers the left half";
    uint32_t blended = canvas.at(8, 5);
    EXPECT_EQ(blended >> 24, 0xFFu);
    // Red 128 plus white * (255 - 128) / 255 = 127 gives 255, while green and blue get just the
    // 127 of the white. Multiplying by alpha a second time would bring red down to about 191.
    EXPECT_NEAR(double((blended >> 16) & 0xFF), 255, 2) << "red plus half the white";
    EXPECT_NEAR(double((blended >> 8) & 0xFF), 127, 2);
    EXPECT_NEAR(double(blended & 0xFF), 127, 2);
}

}  // namespace
