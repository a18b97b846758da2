// Netpbm pictures: P6 and P3 (colour), P5 and P2 (grey), binary or plain text, maxval up to
// 65535 (two big-endian bytes per sample above 255), comments in the header.
#include <cstdlib>

#include "platform/image/codecs.h"

namespace imgkit {

namespace {

constexpr unsigned MAX_MAXVAL = 65535;

bool is_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Skips blanks and "#" comments (to the line end) before a number.
void skip_blanks(ByteReader *in) {
    while (in->left > 0) {
        if (*in->pos == '#') {
            while (in->left > 0 && *in->pos != '\n') {
                in->skip(1);
            }
        } else if (is_space(*in->pos)) {
            in->skip(1);
        } else {
            return;
        }
    }
}

// A decimal number of at most `limit`; false when there is none or it is larger.
bool read_number(ByteReader *in, unsigned limit, unsigned *value) {
    skip_blanks(in);
    if (in->left == 0 || *in->pos < '0' || *in->pos > '9') {
        return false;
    }
    uint64_t v = 0;
    while (in->left > 0 && *in->pos >= '0' && *in->pos <= '9') {
        v = v * 10 + (*in->pos - '0');
        if (v > limit) {
            return false;
        }
        in->skip(1);
    }
    *value = unsigned(v);
    return true;
}

bool read_sample(ByteReader *in, bool plain, unsigned maxval, unsigned *value) {
    if (plain) {
        return read_number(in, maxval, value);
    }
    uint8_t b[2];
    if (maxval < 256) {
        if (!in->read(b, 1)) {
            return false;
        }
        *value = b[0];
    } else {
        if (!in->read(b, 2)) {
            return false;
        }
        *value = unsigned(b[0]) << 8 | b[1];
    }
    return *value <= maxval;
}

}  // namespace

uint32_t *decode_ppm(const uint8_t *data, size_t size, int *w, int *h, std::string *error) {
    ByteReader in{data, size};
    uint8_t magic[2];
    if (!in.read(magic, 2) || magic[0] != 'P') {
        *error = "not a PPM file";
        return nullptr;
    }
    bool plain = magic[1] == '2' || magic[1] == '3';
    int channels = magic[1] == '3' || magic[1] == '6' ? 3 : 1;
    unsigned width, height, maxval;
    if (!read_number(&in, unsigned(MAX_PIXELS), &width) ||
        !read_number(&in, unsigned(MAX_PIXELS), &height) ||
        !read_number(&in, MAX_MAXVAL, &maxval) || maxval == 0) {
        *error = "bad PPM header";
        return nullptr;
    }
    // Binary samples start after exactly one blank.
    if (!plain && (in.left == 0 || !is_space(*in.pos) || !in.skip(1))) {
        *error = "bad PPM header";
        return nullptr;
    }
    // The least data the header's size needs (a plain sample takes at least one digit):
    // refuse a lying header before allocating.
    size_t samples = size_t(width) * size_t(height) * size_t(channels);
    size_t least = plain ? samples : samples * (maxval < 256 ? 1 : 2);
    if (in.left < least) {
        *error = "truncated PPM data";
        return nullptr;
    }
    uint32_t *pixels = alloc_pixels(width, height, error);
    if (!pixels) {
        return nullptr;
    }
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        unsigned rgb[3];
        for (int c = 0; c < channels; ++c) {
            unsigned v;
            if (!read_sample(&in, plain, maxval, &v)) {
                *error = "truncated or bad PPM data";
                std::free(pixels);
                return nullptr;
            }
            rgb[c] = (v * 255 + maxval / 2) / maxval;
        }
        pixels[i] = channels == 3 ? pack_pixel(rgb[0], rgb[1], rgb[2], 0xff)
                                  : pack_pixel(rgb[0], rgb[0], rgb[0], 0xff);
    }
    *w = int(width);
    *h = int(height);
    return pixels;
}

// Binary P6 with maxval 255; alpha is dropped.
bool encode_ppm(FILE *file, const uint32_t *pixels, int w, int h, std::string *) {
    fprintf(file, "P6\n%d %d\n255\n", w, h);
    for (int y = 0; y < h; ++y) {
        const uint32_t *row = pixels + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            uint8_t rgb[3] = {uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x])};
            fwrite(rgb, 1, 3, file);
        }
    }
    return true;
}

}  // namespace imgkit
