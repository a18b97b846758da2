// Inside the image kit: one decoder and one encoder per format, and what they share.
#ifndef PLATFORM_IMAGE_CODECS_H_
#define PLATFORM_IMAGE_CODECS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/image/image_kit.h"

namespace imgkit {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "pixel words are stored as B, G, R, A bytes: little-endian only");

// Checks the size (both positive, at most MAX_PIXELS in all) before allocating w x h
// pixels; null with the reason in *error.
uint32_t *alloc_pixels(int64_t w, int64_t h, std::string *error);

inline uint32_t pack_pixel(unsigned r, unsigned g, unsigned b, unsigned a) {
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// Bounded reading of a byte buffer: every read checks what is left.
struct ByteReader {
    const uint8_t *pos;
    size_t left;

    bool skip(size_t n) {
        if (n > left) {
            return false;
        }
        pos += n;
        left -= n;
        return true;
    }
    bool read(uint8_t *out, size_t n) {
        if (n > left) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            out[i] = pos[i];
        }
        pos += n;
        left -= n;
        return true;
    }
};

// Decoders: a newly allocated picture with its size, or null with the reason in *error.
uint32_t *decode_png(const uint8_t *data, size_t size, int *w, int *h, std::string *error);
uint32_t *decode_jpeg(const uint8_t *data, size_t size, int *w, int *h, std::string *error);
uint32_t *decode_tga(const uint8_t *data, size_t size, int *w, int *h, std::string *error);
uint32_t *decode_ppm(const uint8_t *data, size_t size, int *w, int *h, std::string *error);
uint32_t *decode_rgbe(const uint8_t *data, size_t size, int *w, int *h, std::string *error);

// Encoders: write a w x h picture (already checked) to an open file; false with the
// reason in *error. Write errors of the stream are checked by the caller.
bool encode_png(FILE *file, const uint32_t *pixels, int w, int h, std::string *error);
bool encode_jpeg(FILE *file, const uint32_t *pixels, int w, int h, std::string *error);
bool encode_tga(FILE *file, const uint32_t *pixels, int w, int h, std::string *error);
bool encode_ppm(FILE *file, const uint32_t *pixels, int w, int h, std::string *error);
bool encode_rgbe(FILE *file, const uint32_t *pixels, int w, int h, std::string *error);

}  // namespace imgkit

#endif  // PLATFORM_IMAGE_CODECS_H_
