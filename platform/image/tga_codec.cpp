// TGA: true-colour (16, 24, 32 bits) and grey (8 bits), raw or run-length encoded, either
// origin. Run-length packets may run across rows, so they decode in file order into the
// whole picture, which is then turned to top row first.
#include <cstdlib>
#include <utility>

#include "platform/image/codecs.h"

namespace imgkit {

namespace {

// The header's 16-bit fields are little-endian, as are the sizes read at bytes 12 to 15 below.
constexpr int TGA_HEADER_SIZE = 18;
constexpr int TYPE_TRUECOLOR = 2;
constexpr int TYPE_GREY = 3;
constexpr int TYPE_RLE_TRUECOLOR = 10;
constexpr int TYPE_RLE_GREY = 11;
// Bits of the descriptor byte; its low four bits count the alpha bits per pixel.
constexpr int ORIGIN_RIGHT = 0x10;
constexpr int ORIGIN_TOP = 0x20;
// A packet byte's high bit marks a run, and its low seven bits hold the pixel count minus one, so
// a packet covers 1 to 128 pixels.
constexpr int PACKET_RUN = 0x80;
constexpr int PACKET_MAX_PIXELS = 128;

// 16-bit pixels carry their alpha bit only when the header counts one alpha bit.
struct PixelLayout {
    int bytes;
    bool alpha_bit;
};

uint32_t to_pixel(const uint8_t *b, PixelLayout layout) {
    switch (layout.bytes) {
        case 1:
            return pack_pixel(b[0], b[0], b[0], 0xff);
        case 2: {
            // A1 R5 G5 B5, little-endian; five bits spread over eight.
            unsigned v = b[0] | b[1] << 8;
            unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, bl = v & 31;
            // Five bits are widened by repeating their top bits: 31 gives 248 | 7 = 255 and 16
            // gives 128 | 4 = 132. The alpha bit only clears the alpha when the header counts one
            // alpha bit.
            return pack_pixel(r << 3 | r >> 2, g << 3 | g >> 2, bl << 3 | bl >> 2,
                              (v & 0x8000) || !layout.alpha_bit ? 0xff : 0);
        }
        case 3:
            return pack_pixel(b[2], b[1], b[0], 0xff);
        default:
            return pack_pixel(b[2], b[1], b[0], b[3]);
    }
}

bool decode_rle(ByteReader *in, uint32_t *pixels, size_t count, PixelLayout layout,
                std::string *error) {
    uint8_t b[4];
    size_t i = 0;
    while (i < count) {
        uint8_t packet;
        if (!in->read(&packet, 1)) {
            *error = "truncated run-length data";
            return false;
        }
        // 0x83 is a run of four copies of one pixel; 0x03 is four literal pixels.
        size_t run = (packet & 0x7f) + 1u;
        // Checked against what is left of the whole picture, so a packet may cross rows but never
        // writes past the array.
        if (run > count - i) {
            *error = "run-length packet runs past the picture";
            return false;
        }
        if (packet & PACKET_RUN) {
            if (!in->read(b, layout.bytes)) {
                *error = "truncated run-length data";
                return false;
            }
            uint32_t pixel = to_pixel(b, layout);
            for (size_t k = 0; k < run; ++k) {
                pixels[i++] = pixel;
            }
        } else {
            for (size_t k = 0; k < run; ++k) {
                if (!in->read(b, layout.bytes)) {
                    *error = "truncated run-length data";
                    return false;
                }
                pixels[i++] = to_pixel(b, layout);
            }
        }
    }
    return true;
}

void to_top_left_origin(uint32_t *pixels, int w, int h, int descriptor) {
    // Rows are swapped pairwise and the middle row of an odd height stays put; then each row is
    // mirrored when the origin is on the right.
    if (!(descriptor & ORIGIN_TOP)) {
        for (int y = 0; y < h / 2; ++y) {
            uint32_t *a = pixels + size_t(y) * w;
            uint32_t *b = pixels + size_t(h - 1 - y) * w;
            for (int x = 0; x < w; ++x) {
                std::swap(a[x], b[x]);
            }
        }
    }
    if (descriptor & ORIGIN_RIGHT) {
        for (int y = 0; y < h; ++y) {
            uint32_t *row = pixels + size_t(y) * w;
            for (int x = 0; x < w / 2; ++x) {
                std::swap(row[x], row[w - 1 - x]);
            }
        }
    }
}

}  // namespace

uint32_t *decode_tga(const uint8_t *data, size_t size, int *w, int *h, std::string *error) {
    ByteReader in{data, size};
    uint8_t head[TGA_HEADER_SIZE];
    if (!in.read(head, TGA_HEADER_SIZE)) {
        *error = "truncated TGA header";
        return nullptr;
    }
    int id_length = head[0];
    int colormap_type = head[1];
    int type = head[2];
    int colormap_length = head[5] | head[6] << 8;
    int colormap_depth = head[7];
    int width = head[12] | head[13] << 8;
    int height = head[14] | head[15] << 8;
    int depth = head[16];
    int descriptor = head[17];

    bool grey = type == TYPE_GREY || type == TYPE_RLE_GREY;
    bool truecolor = type == TYPE_TRUECOLOR || type == TYPE_RLE_TRUECOLOR;
    // Depth 15 is stored in two bytes, like 16, because the byte count is (depth + 7) / 8.
    bool depth_ok = grey ? depth == 8 : depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (!(grey || truecolor) || !depth_ok) {
        *error = "unsupported TGA type " + std::to_string(type) + " with " + std::to_string(depth) +
                 " bits";
        return nullptr;
    }
    // An image of a non-colour-mapped type may still carry a palette: skip it.
    size_t colormap_bytes =
        colormap_type ? size_t(colormap_length) * ((colormap_depth + 7) / 8) : 0;
    if (!in.skip(size_t(id_length)) || !in.skip(colormap_bytes)) {
        *error = "truncated TGA header";
        return nullptr;
    }

    PixelLayout layout{(depth + 7) / 8, (descriptor & 0x0f) == 1};
    size_t bytes_per_pixel = size_t(layout.bytes);
    size_t count = size_t(width) * size_t(height);
    bool rle = type == TYPE_RLE_TRUECOLOR || type == TYPE_RLE_GREY;
    // The least data the header's size needs: refuse a lying header before allocating.
    size_t least = rle ? (count + PACKET_MAX_PIXELS - 1) / PACKET_MAX_PIXELS * (1 + bytes_per_pixel)
                       : count * bytes_per_pixel;
    if (in.left < least) {
        *error = "truncated TGA data";
        return nullptr;
    }
    uint32_t *pixels = alloc_pixels(width, height, error);
    if (!pixels) {
        return nullptr;
    }
    if (rle) {
        if (!decode_rle(&in, pixels, count, layout, error)) {
            std::free(pixels);
            return nullptr;
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            // Raw pixels are read in place without advancing the reader; the size check above
            // ensures they are all present.
            pixels[i] = to_pixel(in.pos + i * bytes_per_pixel, layout);
        }
    }
    to_top_left_origin(pixels, width, height, descriptor);
    *w = width;
    *h = height;
    return pixels;
}

// Uncompressed 32-bit, top-left origin, eight alpha bits.
bool encode_tga(FILE *file, const uint32_t *pixels, int w, int h, std::string *error) {
    // TGA stores each size in 16 bits.
    if (w > 0xffff || h > 0xffff) {
        *error = "too large for TGA";
        return false;
    }
    uint8_t head[TGA_HEADER_SIZE] = {};
    head[2] = TYPE_TRUECOLOR;
    head[12] = uint8_t(w);
    head[13] = uint8_t(w >> 8);
    head[14] = uint8_t(h);
    head[15] = uint8_t(h >> 8);
    head[16] = 32;
    // Top-left origin, with eight alpha bits in the descriptor's low nibble.
    head[17] = ORIGIN_TOP | 8;
    fwrite(head, 1, sizeof head, file);
    // The words are B, G, R, A in memory: exactly TGA's 32-bit pixel order.
    fwrite(pixels, sizeof(uint32_t), size_t(w) * size_t(h), file);
    return true;
}

}  // namespace imgkit
