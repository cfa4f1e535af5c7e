/* PNG files held in memory decoded to B, G, R, A pixels (alpha as stored,
 * not premultiplied). Plain C: libpng reports errors with longjmp, which
 * must cross no C++ frame. */
#ifndef TARVO_PNG_DECODE_H
#define TARVO_PNG_DECODE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DecodedImage {
    unsigned char *pixels; /* width x height x 4, rows top to bottom; free with freeDecodedImage */
    size_t size;
    unsigned width, height;
    int channels; /* after decoding: 3, or 4 with alpha */
} DecodedImage;

/* 1 on success; 0 for data that is not a whole, decodable PNG (nothing to free then). */
int decodePng(const unsigned char *data, size_t length, DecodedImage *image);
void freeDecodedImage(DecodedImage *image);

#ifdef __cplusplus
}
#endif

#endif
