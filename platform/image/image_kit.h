// The image kit: reads PNG, JPEG, TGA, PPM and RGBE files into 32-bit 0xAARRGGBB pixels,
// top row first, and writes pixels back by format code. The only code that calls libpng
// and libjpeg; nothing above this folder includes their headers.
#ifndef PLATFORM_IMAGE_IMAGE_KIT_H_
#define PLATFORM_IMAGE_IMAGE_KIT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace imgkit {

// Format codes of save_image (and of detect_format / format_from_name).
enum {
    FORMAT_AUTO = 0,  // save: from the file name's last suffix
    FORMAT_PNG = 1,
    FORMAT_JPEG = 2,
    FORMAT_TGA = 3,
    FORMAT_PPM = 4,
    FORMAT_RGBE = 5,
};

// No picture larger than this many pixels is allocated (16384 x 16384, 1 GiB).
constexpr int64_t MAX_PIXELS = int64_t(1) << 28;
// Files are read whole; nothing larger is read.
constexpr size_t MAX_FILE_BYTES = size_t(1) << 30;

// A newly allocated array of *w times *h pixels, or null after a line on standard error.
// The format is recognised by the file's content, whatever its name.
uint32_t *load_image(const char *path, int *w, int *h);

// The same from bytes in memory; null with the reason in *error (when non-null), silently.
uint32_t *load_image_memory(const void *data, size_t size, int *w, int *h,
                            std::string *error = nullptr);

// Releases what the loaders returned; null is allowed.
void free_image(uint32_t *pixels);

// Writes w x h pixels to path: 0 on success, -1 after a line on standard error.
int save_image(const char *path, const uint32_t *pixels, int w, int h, int format);

// The format of the bytes by their content; FORMAT_AUTO when none is recognised.
int detect_format(const void *data, size_t size);

// The format of the name's last suffix, in any case; FORMAT_AUTO when unknown.
int format_from_name(const char *path);

}  // namespace imgkit

#endif  // PLATFORM_IMAGE_IMAGE_KIT_H_
