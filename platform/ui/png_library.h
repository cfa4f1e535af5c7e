/* The libpng functions the PNG decoder calls, looked up at the first decode
 * (see platform/library/on_demand.h): only the roles that draw images need
 * libpng, and the agent maps none of it. */
#ifndef TARVO_PNG_LIBRARY_H
#define TARVO_PNG_LIBRARY_H

#include <png.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PNG_LIBRARY_FUNCTIONS(F)                                                                                   \
    F(png_sig_cmp) F(png_create_read_struct) F(png_create_info_struct) F(png_destroy_read_struct)                 \
    F(png_set_longjmp_fn) F(png_longjmp) F(png_error) F(png_set_read_fn) F(png_get_io_ptr) F(png_read_png)        \
    F(png_get_rows) F(png_get_image_width) F(png_get_image_height) F(png_get_channels)

typedef struct PngLibrary {
#define PNG_LIBRARY_MEMBER(name) __typeof__(&name) name;
    PNG_LIBRARY_FUNCTIONS(PNG_LIBRARY_MEMBER)
#undef PNG_LIBRARY_MEMBER
} PngLibrary;

/* Every function, found at the first call; null when libpng or one of them
 * is missing, and then for good. */
const PngLibrary *pngLibrary(void);

#ifdef __cplusplus
}
#endif

#endif
