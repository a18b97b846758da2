// The library's in-memory picture: 32-bit 0xAARRGGBB pixels, top row first. Files are read
// and written through the image kit; files to load are found through the data search path.
#ifndef MORVA_TEXTURE_IMAGE_H_
#define MORVA_TEXTURE_IMAGE_H_

#include <cstdint>

namespace morva {

// The save format that lets the file name's suffix decide (see image_format_from_suffix).
constexpr int FORMAT_BY_SUFFIX = 5;

class image {
public:
    int width = -1;
    int height = -1;
    uint32_t *pixels = nullptr;  // width * height words, owned

    image() = default;
    image(int w, int h, const uint32_t *pixels);
    ~image();

    image(const image &) = delete;
    image &operator=(const image &) = delete;

    // Makes the image w x h (a new array only when the size changes) and copies w * h
    // pixels from src when it is non-null. False, keeping the old pixels, when the size
    // is not positive or the array cannot be allocated.
    bool set_pixels(const uint32_t *src, int w, int h);
    // Reads a picture file found through the data search path.
    bool load(const char *file);
    // FORMAT_BY_SUFFIX, or one of the image kit's format codes.
    bool save(const char *file, int format) const;
    // Procedural pictures: none are provided.
    bool generate(const char *spec);
};

// The image kit's format code for the name's suffix (case-sensitive), 0 when none matches.
int image_format_from_suffix(const char *file);

}  // namespace morva

#endif  // MORVA_TEXTURE_IMAGE_H_
