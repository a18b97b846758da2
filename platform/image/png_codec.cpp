// PNG through libpng's simplified interface: PNG_FORMAT_BGRA is the 0xAARRGGBB word layout
// on a little-endian machine, and the interface handles every bit depth and colour type.
#include <png.h>

#include <cstdlib>
#include <cstring>

#include "platform/image/codecs.h"

namespace imgkit {

uint32_t *decode_png(const uint8_t *data, size_t size, int *w, int *h, std::string *error) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        *error = png.message;
        return nullptr;
    }
    uint32_t *pixels = alloc_pixels(png.width, png.height, error);
    if (!pixels) {
        png_image_free(&png);
        return nullptr;
    }
    png.format = PNG_FORMAT_BGRA;
    // Frees libpng's state whether it succeeds or not.
    if (!png_image_finish_read(&png, nullptr, pixels, 0, nullptr)) {
        *error = png.message;
        std::free(pixels);
        return nullptr;
    }
    *w = int(png.width);
    *h = int(png.height);
    return pixels;
}

bool encode_png(FILE *file, const uint32_t *pixels, int w, int h, std::string *error) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(w);
    png.height = png_uint_32(h);
    png.format = PNG_FORMAT_BGRA;
    if (!png_image_write_to_stdio(&png, file, 0, pixels, 0, nullptr)) {
        *error = png.message;
        return false;
    }
    return true;
}

}  // namespace imgkit
