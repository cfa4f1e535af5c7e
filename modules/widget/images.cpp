// Images and icons from PNG data, and the paint of a component.
#include "host/builtin.h"
#include "platform/ui/png_decode.h"
#include "widget_module.h"
#include "widget_natives.h"

namespace widget_module {

namespace {

// Colours times alpha, once at load, so that every paint blends as it is.
void premultiply(std::string &pixels) {
    // Four bytes a pixel, alpha last; an incomplete pixel at the end is left alone.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        unsigned alpha = static_cast<unsigned char>(pixels[i + 3]);
        // Opaque pixels are skipped because the shift divides by 256, not 255: a colour of 255
        // would drop to 254. At alpha 128 a colour of 200 becomes 25600 >> 8 = 100.
        if (alpha == 255) continue;
        for (size_t c = i; c < i + 3; ++c)
            pixels[c] = static_cast<char>((static_cast<unsigned char>(pixels[c]) * alpha) >> 8);
    }
}

// Decodes the argument's PNG bytes outside the engine; false (with the
// error reported) when they do not decode.
bool decodeArgument(HostContext *cx, HostValue data, const char *method, ui::Image *image) {
    // A copy of the bytes, so that decoding needs nothing from the engine.
    std::string bytes = host::bytesOf(cx, data);
    DecodedImage decoded;
    bool ok;
    {
        HostUnlocked unlocked(api, cx);
        ok = decodePng(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &decoded) != 0;
        if (ok) {
            image->width = static_cast<int>(decoded.width);
            image->height = static_cast<int>(decoded.height);
            // The decoder owns its buffer, so the pixels are copied before it is freed. Only a
            // successful decode is copied and freed.
            image->pixels.assign(reinterpret_cast<const char *>(decoded.pixels), decoded.size);
            freeDecodedImage(&decoded);
        }
    }
    // Reported only after the block above has closed, because the engine must be entered again for
    // it.
    if (!ok) api->JS_ReportError(cx, "%s: the data is not a decodable PNG image", method);
    return ok;
}

}  // namespace

// Widget.loadImage(pngBytes) -> {imageWidth, imageHeight, imageContent}
int widget_loadImage(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    ui::Image image;
    if (!decodeArgument(cx, argv[0], "Widget.loadImage", &image)) return 0;
    {
        // Works on the local image alone, so the engine can be left for the whole loop.
        HostUnlocked unlocked(api, cx);
        premultiply(image.pixels);
    }
    HostValue result = api->createObject(cx, HOST_NO_VALUE);
    host::defineReadOnly(cx, result, "imageWidth", api->makeNumber(cx, image.width));
    host::defineReadOnly(cx, result, "imageHeight", api->makeNumber(cx, image.height));
    // Passed with its length because pixel data can contain zero bytes. widget_draw reads this
    // string back, and its colours are already multiplied by alpha.
    host::defineReadOnly(cx, result, "imageContent", api->makeStringN(cx, image.pixels.data(), image.pixels.size()));
    *rval = result;
    return 1;
}

// Widget.loadIcon(pngBytes) -> {iconWidth, iconHeight, hIcon}
int widget_loadIcon(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    ui::Image image;
    if (!decodeArgument(cx, argv[0], "Widget.loadIcon", &image)) return 0;
    ui::Handle icon = 0;
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        // Unlike loadImage, the icon's pixels go over as decoded, not multiplied by alpha. Without
        // a backend hIcon stays 0 and the call still succeeds.
        icon = backend->makeIcon(image);
    }
    HostValue result = api->createObject(cx, HOST_NO_VALUE);
    host::defineReadOnly(cx, result, "iconWidth", api->makeNumber(cx, image.width));
    host::defineReadOnly(cx, result, "iconHeight", api->makeNumber(cx, image.height));
    host::defineReadOnly(cx, result, "hIcon", api->makeNumber(cx, handleNumber(icon)));
    *rval = result;
    return 1;
}

// Widget.draw(cmp): the image stretched to w x h, and for a Component its text.
int widget_draw(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    ui::Handle handle = handleOf(cx, cmp, "hWnd");
    ui::Image image;
    image.width = intField(cx, cmp, "imageWidth", 0);
    image.height = intField(cx, cmp, "imageHeight", 0);
    ui::Painting painting;
    // Without w and h the image is painted at its own size.
    painting.width = intField(cx, cmp, "w", image.width);
    painting.height = intField(cx, cmp, "h", image.height);
    HostValue content = api->readProperty(cx, cmp, "imageContent");
    if (!host::isUndefined(cx, content)) {
        image.pixels = host::bytesOf(cx, content);
        // A pixel string too short for its size is not drawn at all.
        bool whole = image.width > 0 && image.height > 0 &&
                     image.pixels.size() >= static_cast<size_t>(image.width) * image.height * 4;
        // Points at this function's own image, which lives until paint has returned. A 2 x 2 image
        // needs 16 bytes; with fewer, image stays unset and any text is still painted.
        if (whole) painting.image = &image;
    }
    bool isComponent = bytesField(cx, cmp, "type", "Frame") == "Component";
    std::string text = textField(cx, cmp, "utext", "", &painting.hasText);
    // An empty utext still counts as text; what matters is that the field is present and the type
    // is Component.
    painting.hasText = painting.hasText && isComponent;
    if (painting.hasText) {
        painting.text = text;
        painting.font = fontOf(cx, cmp);
        std::string style = bytesField(cx, cmp, "textStyle", "");
        // One layout wins, in the order C, R, W: "CR" is centred, and wrapping applies only to
        // text that is neither centred nor right-aligned.
        painting.centred = style.find('C') != std::string::npos;
        painting.rightAligned = !painting.centred && style.find('R') != std::string::npos;
        painting.wrapped = !painting.centred && !painting.rightAligned && style.find('W') != std::string::npos;
        painting.textX = intField(cx, cmp, "textPosX", 0);
        painting.textY = intField(cx, cmp, "textPosY", 0);
        // Moves textX from an offset to the anchor point. With w 200 and textPosX 10, centred text
        // gets 110, right-aligned 210, and right-aligned italic 208.
        if (painting.centred) painting.textX += painting.width / 2;
        else if (painting.rightAligned) painting.textX += painting.width - (painting.font.italic ? 2 : 0);
        // Keeps the low 24 bits: 0xFF112233 becomes 0x112233.
        painting.colour = host::toUint32(api->readNumberProperty(cx, cmp, "textColor", 0)) & 0xFFFFFF;
    }
    // Everything paint needs has been read by now, so the engine can be left. Without a backend
    // nothing is painted and the script still gets true.
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        backend->paint(handle, painting);
    }
    *rval = host::makeBoolean(cx, true);
    return 1;
}

}  // namespace widget_module
