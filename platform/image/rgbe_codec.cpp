// RGBE (Radiance) pictures: shared-exponent floating-point colour, scanlines flat or
// run-length encoded per channel. Values are clamped to [0, 1] for 8-bit pixels, without
// tone mapping.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/image/codecs.h"

namespace imgkit {

namespace {

// Scanlines of these widths may be run-length encoded; others are always flat.
constexpr int RLE_MIN_WIDTH = 8;
// The width travels in the start marker's third and fourth bytes, and the reader takes the marker
// only when the third byte's high bit is clear, so no wider scanline can be run-length encoded.
constexpr int RLE_MAX_WIDTH = 0x7fff;
// A run's count byte is RUN_FLAG plus its length, so 127 is the longest run that still fits in a
// byte (128 + 127 = 255).
constexpr int RUN_MAX = 127;
// A count byte of 128 or less is read back as a literal, since only counts above RUN_FLAG mark
// runs.
constexpr int LITERAL_MAX = 128;
constexpr int RUN_FLAG = 128;
constexpr int MIN_RUN = 4;  // shorter repeats are cheaper as literals
// Caps each header line so that a file without line ends cannot grow the string without bound.
constexpr size_t MAX_LINE = 4096;

bool rle_width(int w) {
    return w >= RLE_MIN_WIDTH && w <= RLE_MAX_WIDTH;
}

// One header line without its "\n"; false at the data's end or on an overlong line.
bool read_line(ByteReader *in, std::string *line) {
    line->clear();
    while (in->left > 0) {
        char c = char(*in->pos);
        in->skip(1);
        if (c == '\n') {
            return true;
        }
        // The check comes before the byte is stored, so a line may hold MAX_LINE characters and
        // fails on the next one.
        if (line->size() >= MAX_LINE) {
            return false;
        }
        line->push_back(c);
    }
    return false;
}

// "-Y <height> +X <width>" (top row first) or "+Y <height> +X <width>" (bottom row first).
bool parse_resolution(const std::string &line, int *w, int *h, bool *bottom_up) {
    char y_sign, x_sign;
    long height, width;
    char rest;
    // The trailing %c only fills when something other than blanks follows, so requiring exactly
    // four fields refuses trailing text: "-Y 512 +X 768" gives 4, "-Y 512 +X 768 x" gives 5.
    if (sscanf(line.c_str(), " %cY %ld %cX %ld %c", &y_sign, &height, &x_sign, &width, &rest) !=
        4) {
        return false;
    }
    if ((y_sign != '-' && y_sign != '+') || x_sign != '+' || width <= 0 || height <= 0 ||
        width > MAX_PIXELS || height > MAX_PIXELS) {
        return false;
    }
    *w = int(width);
    *h = int(height);
    *bottom_up = y_sign == '+';
    return true;
}

// An exponent byte of 0 means black; otherwise a channel is (m + 0.5) / 256 times 2^(e - 128),
// clamped to 1. For example {128, 64, 0, 129} has scale 2^-7 and gives 255, 128, 1.
uint32_t rgbe_to_pixel(const uint8_t *rgbe) {
    if (rgbe[3] == 0) {
        return pack_pixel(0, 0, 0, 0xff);
    }
    // Each mantissa byte stands for the middle of its step.
    float scale = std::ldexp(1.0f, int(rgbe[3]) - (128 + 8));
    unsigned c[3];
    for (int i = 0; i < 3; ++i) {
        float v = (rgbe[i] + 0.5f) * scale;
        c[i] = unsigned(std::lround(std::min(v, 1.0f) * 255.0f));
    }
    return pack_pixel(c[0], c[1], c[2], 0xff);
}

// frexp splits the brightest channel into f times 2^exponent with f in [0.5, 1), so that channel's
// mantissa lands in [128, 256). White gives f 0.5 and exponent 1, hence bytes 128, 128, 128, 129,
// which decode back to 255.
void pixel_to_rgbe(uint32_t pixel, uint8_t *rgbe) {
    float c[3] = {float((pixel >> 16) & 0xff) / 255.0f, float((pixel >> 8) & 0xff) / 255.0f,
                  float(pixel & 0xff) / 255.0f};
    float top = std::max(c[0], std::max(c[1], c[2]));
    // 8-bit channels are multiples of 1/255, so only an all-black pixel takes this branch, and its
    // zero exponent decodes back to black.
    if (top < 1e-32f) {
        memset(rgbe, 0, 4);
        return;
    }
    int exponent;
    float scale = std::frexp(top, &exponent) * 256.0f / top;
    for (int i = 0; i < 3; ++i) {
        rgbe[i] = uint8_t(c[i] * scale);
    }
    rgbe[3] = uint8_t(exponent + 128);
}

// One channel of a run-length scanline into every fourth byte of `out`.
bool decode_channel(ByteReader *in, uint8_t *out, int w) {
    int x = 0;
    while (x < w) {
        uint8_t count;
        if (!in->read(&count, 1)) {
            return false;
        }
        // A count above 128 is a run of count - 128 copies of the next byte; otherwise it is a
        // literal of count bytes. For example 0x83 0x07 gives three 7s. Empty packets and packets
        // past the width are refused, so x never passes w.
        bool run = count > RUN_FLAG;
        int n = run ? count - RUN_FLAG : count;
        if (n == 0 || n > w - x) {
            return false;
        }
        if (run) {
            uint8_t value;
            if (!in->read(&value, 1)) {
                return false;
            }
            for (int k = 0; k < n; ++k) {
                out[4 * (x++)] = value;
            }
        } else {
            // The whole literal is checked at once, so none of the single-byte reads below can
            // fail.
            if (in->left < size_t(n)) {
                return false;
            }
            for (int k = 0; k < n; ++k) {
                in->read(&out[4 * (x++)], 1);
            }
        }
    }
    return true;
}

bool decode_scanline(ByteReader *in, uint8_t *rgbe, int w, std::string *error) {
    if (!in->read(rgbe, 4)) {
        *error = "truncated RGBE data";
        return false;
    }
    // The first four bytes are either the first flat pixel or the marker 2, 2, width high, width
    // low. A width of 768 gives 2, 2, 3, 0.
    bool encoded = rle_width(w) && rgbe[0] == 2 && rgbe[1] == 2 && !(rgbe[2] & 0x80);
    if (!encoded) {
        // A flat scanline's first pixel is already in place, so only the other w - 1 pixels are
        // read.
        if (!in->read(rgbe + 4, size_t(w - 1) * 4)) {
            *error = "truncated RGBE data";
            return false;
        }
        return true;
    }
    if ((rgbe[2] << 8 | rgbe[3]) != w) {
        *error = "RGBE scanline width mismatch";
        return false;
    }
    // Channels come one after another (R, G, B, then exponent), each spread to every fourth byte
    // so the buffer ends up in RGBE quads.
    for (int c = 0; c < 4; ++c) {
        if (!decode_channel(in, rgbe + c, w)) {
            *error = "bad RGBE run-length data";
            return false;
        }
    }
    return true;
}

// Runs of at least MIN_RUN equal bytes as runs, the rest as literals.
void encode_channel(FILE *file, const uint8_t *bytes, int w) {
    int x = 0;
    while (x < w) {
        int run = 1;
        // A run is measured up to RUN_MAX so that its count fits the flag byte.
        while (x + run < w && run < RUN_MAX && bytes[x + run] == bytes[x]) {
            ++run;
        }
        if (run >= MIN_RUN) {
            uint8_t packet[2] = {uint8_t(RUN_FLAG + run), bytes[x]};
            fwrite(packet, 1, 2, file);
            x += run;
            continue;
        }
        // A literal ends where a long enough run starts.
        int end = x;
        while (end < w && end - x < LITERAL_MAX) {
            int repeat = 1;
            while (end + repeat < w && repeat < MIN_RUN && bytes[end + repeat] == bytes[end]) {
                ++repeat;
            }
            if (repeat >= MIN_RUN) {
                break;
            }
            ++end;
        }
        uint8_t count = uint8_t(end - x);
        fwrite(&count, 1, 1, file);
        fwrite(bytes + x, 1, size_t(end - x), file);
        x = end;
    }
}

}  // namespace

uint32_t *decode_rgbe(const uint8_t *data, size_t size, int *w, int *h, std::string *error) {
    ByteReader in{data, size};
    std::string line;
    if (!read_line(&in, &line) || line.compare(0, 2, "#?") != 0) {
        *error = "bad RGBE header";
        return nullptr;
    }
    // Settings up to an empty line; only the pixel format matters here.
    for (;;) {
        if (!read_line(&in, &line)) {
            *error = "bad RGBE header";
            return nullptr;
        }
        if (line.empty()) {
            break;
        }
        if (line.compare(0, 7, "FORMAT=") == 0 && line != "FORMAT=32-bit_rle_rgbe") {
            *error = "unsupported RGBE format " + line.substr(7);
            return nullptr;
        }
    }
    int width, height;
    bool bottom_up;
    if (!read_line(&in, &line) || !parse_resolution(line, &width, &height, &bottom_up)) {
        *error = "bad RGBE resolution";
        return nullptr;
    }
    // The least data the size needs (the best run-length case): refuse a lying header
    // before allocating.
    size_t row_least = rle_width(width) ? 4 + 4 * 2 * ((size_t(width) + RUN_MAX - 1) / RUN_MAX)
                                        : size_t(width) * 4;
    if (in.left / size_t(height) < row_least) {
        *error = "truncated RGBE data";
        return nullptr;
    }
    uint32_t *pixels = alloc_pixels(width, height, error);
    if (!pixels) {
        return nullptr;
    }
    std::vector<uint8_t> scanline(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        if (!decode_scanline(&in, scanline.data(), width, error)) {
            std::free(pixels);
            return nullptr;
        }
        // With bottom_up and a height of 4, the file's first scanline goes to row 3.
        uint32_t *row = pixels + size_t(bottom_up ? height - 1 - y : y) * width;
        for (int x = 0; x < width; ++x) {
            row[x] = rgbe_to_pixel(&scanline[size_t(x) * 4]);
        }
    }
    *w = width;
    *h = height;
    return pixels;
}

bool encode_rgbe(FILE *file, const uint32_t *pixels, int w, int h, std::string *) {
    // Always written top row first, so the reader never flips a file this writes.
    fprintf(file, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", h, w);
    std::vector<uint8_t> rgbe(size_t(w) * 4);
    // Left empty for widths that are written flat.
    std::vector<uint8_t> channel(rle_width(w) ? size_t(w) : 0);
    for (int y = 0; y < h; ++y) {
        const uint32_t *row = pixels + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            pixel_to_rgbe(row[x], &rgbe[size_t(x) * 4]);
        }
        if (!rle_width(w)) {
            fwrite(rgbe.data(), 1, rgbe.size(), file);
            continue;
        }
        // rle_width keeps w at or below 0x7fff, so the marker's third byte has its high bit clear,
        // as the reader expects.
        uint8_t start[4] = {2, 2, uint8_t(w >> 8), uint8_t(w)};
        fwrite(start, 1, 4, file);
        for (int c = 0; c < 4; ++c) {
            for (int x = 0; x < w; ++x) {
                channel[x] = rgbe[size_t(x) * 4 + c];
            }
            encode_channel(file, channel.data(), w);
        }
    }
    return true;
}

}  // namespace imgkit
