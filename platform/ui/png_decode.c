/*
 * Decodes a PNG held in memory into a malloc'ed block of four bytes per pixel. decodePng checks
 * the signature, lets libpng pull the data through readPngFromMemory, and has copyRows move the
 * rows into the result. An error inside libpng goes to failQuietly, which jumps back to the setjmp
 * in decodePng, where the libpng structures are freed on either path.
 */
#include "png_decode.h"

#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "png_library.h"

typedef struct MemoryReader {
    const unsigned char *data;
    size_t length;
    size_t offset;
} MemoryReader;

static void readPngFromMemory(png_structp png, png_bytep out, png_size_t count) {
    MemoryReader *reader = (MemoryReader *)pngLibrary()->png_get_io_ptr(png);
    /* offset never passes length, so the subtraction cannot wrap. png_error does not return, so
       the copy is not reached. */
    if (count > reader->length - reader->offset) pngLibrary()->png_error(png, "read past the end of the data");
    memcpy(out, reader->data + reader->offset, count);
    reader->offset += count;
}

/* A failure ends the decode quietly: the caller reports it. */
static void failQuietly(png_structp png, png_const_charp message) {
    (void)message;
    pngLibrary()->png_longjmp(png, 1);
}

static void ignoreWarning(png_structp png, png_const_charp message) {
    (void)png;
    (void)message;
}

/* Grey images are widened to three channels, so every result has three or four. */
static const int kTransforms = PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR | PNG_TRANSFORM_GRAY_TO_RGB;

static int copyRows(const PngLibrary *libpng, png_structp png, png_infop info, DecodedImage *image) {
    png_bytepp rows = libpng->png_get_rows(png, info);
    unsigned width = libpng->png_get_image_width(png, info);
    unsigned height = libpng->png_get_image_height(png, info);
    int channels = libpng->png_get_channels(png, info);
    if (!rows || width == 0 || height == 0 || (channels != 3 && channels != 4)) return 0;
    /* Dividing instead of multiplying keeps the test itself from overflowing; past it, width x 4 x
       height fits size_t. */
    if ((size_t)width > SIZE_MAX / 4 / height) return 0;
    size_t size = (size_t)width * 4 * height;
    unsigned char *pixels = (unsigned char *)malloc(size);
    if (!pixels) return 0;
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char *in = rows[y];
        unsigned char *out = pixels + (size_t)y * width * 4;
        for (unsigned x = 0; x < width; ++x, in += channels, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            /* An image without alpha becomes opaque. */
            out[3] = channels == 4 ? in[3] : 255;
        }
    }
    /* Filled in only once nothing more can fail, so a failed decode leaves the zeros set by
       decodePng. */
    image->pixels = pixels;
    image->size = size;
    image->width = width;
    image->height = height;
    image->channels = channels;
    return 1;
}

int decodePng(const unsigned char *data, size_t length, DecodedImage *image) {
    memset(image, 0, sizeof *image);
    const PngLibrary *libpng = pngLibrary();
    if (!libpng) return 0;
    if (length < 8 || libpng->png_sig_cmp((png_const_bytep)data, 0, 8) != 0) return 0;
    png_structp png = libpng->png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, failQuietly, ignoreWarning);
    if (!png) return 0;
    png_infop info = libpng->png_create_info_struct(png);
    if (!info) {
        libpng->png_destroy_read_struct(&png, NULL, NULL);
        return 0;
    }
    MemoryReader reader = {data, length, 0};
    /* volatile keeps the value defined after a longjmp; a jump out of libpng leaves it 0. */
    volatile int ok = 0;
    /* png_jmpbuf, spelled out: the macro calls png_set_longjmp_fn by name. */
    if (setjmp(*libpng->png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) == 0) {
        libpng->png_set_read_fn(png, &reader, readPngFromMemory);
        libpng->png_read_png(png, info, kTransforms, NULL);
        ok = copyRows(libpng, png, info, image);
    }
    /* This frees the rows as well, so copyRows must have copied them by now. */
    libpng->png_destroy_read_struct(&png, &info, NULL);
    return ok;
}

/* Clearing the pointer makes a second call harmless, as free accepts null. */
void freeDecodedImage(DecodedImage *image) {
    free(image->pixels);
    image->pixels = NULL;
}
