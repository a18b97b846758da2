// PNG: read through libpng's row interface, written through its simplified interface.
// The simplified reader garbles interlaced 16-bit pictures, so reading asks libpng for
// 8-bit B, G, R, A rows itself (the 0xAARRGGBB word layout on a little-endian machine).
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/image/codecs.h"

namespace imgkit {

namespace {

struct PngSource {
    ByteReader in;
    jmp_buf jump;
    char message[256];
};

// libpng's default error handler prints; errors jump back to decode_png instead.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto *source = static_cast<PngSource *>(png_get_error_ptr(png));
    snprintf(source->message, sizeof source->message, "%s", message);
    longjmp(source->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, size_t n) {
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (!source->in.read(out, n)) {
        png_error(png, "truncated PNG data");
    }
}

}  // namespace

// No object with a destructor lives in the frames that longjmp crosses.
uint32_t *decode_png(const uint8_t *data, size_t size, int *w, int *h, std::string *error) {
    PngSource source{{data, size}, {}, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return nullptr;
    }
    uint32_t *volatile pixels = nullptr;
    if (setjmp(source.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(pixels);
        *error = source.message;
        return nullptr;
    }
    png_set_read_fn(png, &source, read_bytes);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    pixels = alloc_pixels(width, height, error);
    if (!pixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    // Palette, grey below 8 bits and transparency chunks to 8-bit channels with alpha; a
    // file whose gamma is not sRGB's is converted to sRGB.
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        png_error(png, "unexpected PNG row size");
    }
    // Each pass of an interlaced picture fills in more of the rows it has already begun.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, reinterpret_cast<png_bytep>(pixels + size_t(y) * width), nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    *w = int(width);
    *h = int(height);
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
