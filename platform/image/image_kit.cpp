/*
 * Reads and writes pictures as 32-bit 0xAARRGGBB words, dispatching to one decoder or encoder per
 * format through a table indexed by format code. Loading reads the whole file up to MAX_FILE_BYTES
 * and picks the format from the leading bytes, never from the name. Saving takes the format from
 * the argument, or else from the file suffix. alloc_pixels allocates with malloc, which free_image
 * matches. load_image and save_image report failures on stderr; load_image_memory only fills its
 * optional error string.
 */
#include "platform/image/image_kit.h"

#include <strings.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/image/codecs.h"

namespace imgkit {

uint32_t *alloc_pixels(int64_t w, int64_t h, std::string *error) {
    // Each factor is bounded before the product, so the product cannot overflow.
    if (w <= 0 || h <= 0 || w > MAX_PIXELS || h > MAX_PIXELS || w * h > MAX_PIXELS) {
        *error = "bad image size " + std::to_string(w) + "x" + std::to_string(h);
        return nullptr;
    }
    auto *pixels = static_cast<uint32_t *>(std::malloc(size_t(w * h) * sizeof(uint32_t)));
    if (!pixels) {
        *error = "out of memory";
    }
    return pixels;
}

namespace {

bool read_whole_file(FILE *file, std::vector<uint8_t> *bytes, std::string *error) {
    uint8_t chunk[65536];
    size_t got;
    // A read that would pass MAX_FILE_BYTES fails before anything is appended, so the vector never
    // exceeds that limit. The loop ends at end of file or on an error, and ferror then tells the
    // two apart. An empty file reads as zero bytes and later fails as an unknown format.
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes->size() + got > MAX_FILE_BYTES) {
            *error = "file too large";
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    if (ferror(file)) {
        *error = strerror(errno);
        return false;
    }
    return true;
}

using Decoder = uint32_t *(*)(const uint8_t *, size_t, int *, int *, std::string *);
using Encoder = bool (*)(FILE *, const uint32_t *, int, int, std::string *);

// Indexed by format code; FORMAT_AUTO has neither.
const struct {
    // Row order must follow the format codes, with FORMAT_AUTO at index 0, because loading and
    // saving index the table with the code directly.
    Decoder decode;
    Encoder encode;
} codecs[] = {
    {nullptr, nullptr},       {decode_png, encode_png}, {decode_jpeg, encode_jpeg},
    {decode_tga, encode_tga}, {decode_ppm, encode_ppm}, {decode_rgbe, encode_rgbe},
};

}  // namespace

int detect_format(const void *data, size_t size) {
    const auto *b = static_cast<const uint8_t *>(data);
    static const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && memcmp(b, png_signature, 8) == 0) {
        return FORMAT_PNG;
    }
    if (size >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) {
        return FORMAT_JPEG;
    }
    // strchr also finds the terminating NUL, so the explicit b[1] and b[2] tests stop a zero byte
    // from matching. "P6\n" is taken as PPM; "P6" followed by a zero byte is not.
    if (size >= 3 && b[0] == 'P' && strchr("2356", b[1]) && b[1] && strchr(" \t\r\n#", b[2]) &&
        b[2]) {
        return FORMAT_PPM;
    }
    if (size >= 2 && b[0] == '#' && b[1] == '?') {
        return FORMAT_RGBE;
    }
    // TGA has no signature: accept a header whose fields all make sense.
    if (size >= 18) {
        int colormap_type = b[1];
        int type = b[2];
        // Width and height are little-endian 16-bit fields, so bytes 0x00, 0x02 at offsets 12 and
        // 13 give 512. This test runs last because such loose checks could also accept data that
        // starts with another format's signature.
        int w = b[12] | b[13] << 8;
        int h = b[14] | b[15] << 8;
        int depth = b[16];
        bool known_type =
            type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
        bool known_depth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
        if (colormap_type <= 1 && known_type && known_depth && w > 0 && h > 0) {
            return FORMAT_TGA;
        }
    }
    return FORMAT_AUTO;
}

int format_from_name(const char *path) {
    static const struct {
        const char *suffix;
        int format;
    } suffixes[] = {
        {".png", FORMAT_PNG}, {".jpg", FORMAT_JPEG},  {".jpeg", FORMAT_JPEG}, {".tga", FORMAT_TGA},
        {".ppm", FORMAT_PPM}, {".rgbe", FORMAT_RGBE}, {".hdr", FORMAT_RGBE},
    };
    const char *slash = strrchr(path, '/');
    // The dot is searched for only after the last slash, so "v1.2/readme" has no suffix.
    // Everything after the last dot is compared without regard to case: "x/y.JPG" gives JPEG and
    // "y.png.bak" gives FORMAT_AUTO.
    const char *dot = strrchr(slash ? slash : path, '.');
    if (!dot) {
        return FORMAT_AUTO;
    }
    for (const auto &row : suffixes) {
        if (strcasecmp(dot, row.suffix) == 0) {
            return row.format;
        }
    }
    return FORMAT_AUTO;
}

uint32_t *load_image_memory(const void *data, size_t size, int *w, int *h, std::string *error) {
    std::string reason;
    const auto *bytes = static_cast<const uint8_t *>(data);
    uint32_t *pixels = nullptr;
    int format = detect_format(data, size);
    if (format == FORMAT_AUTO) {
        reason = "unknown image format";
    } else {
        pixels = codecs[format].decode(bytes, size, w, h, &reason);
    }
    // error may be null, in which case the reason is dropped; on success error is left untouched.
    if (!pixels && error) {
        *error = reason;
    }
    return pixels;
}

uint32_t *load_image(const char *path, int *w, int *h) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "failed to open image: %s: %s\n", path, strerror(errno));
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    bool read = read_whole_file(file, &bytes, &error);
    fclose(file);
    uint32_t *pixels = nullptr;
    if (read) {
        pixels = load_image_memory(bytes.data(), bytes.size(), w, h, &error);
    }
    if (!pixels) {
        fprintf(stderr, "failed to load image: %s: %s\n", path, error.c_str());
    }
    return pixels;
}

void free_image(uint32_t *pixels) {
    std::free(pixels);
}

int save_image(const char *path, const uint32_t *pixels, int w, int h, int format) {
    if (format == FORMAT_AUTO) {
        format = format_from_name(path);
        if (format == FORMAT_AUTO) {
            fprintf(stderr, "failed to save image: %s: unknown file suffix\n", path);
            return -1;
        }
    }
    // After the suffix step only an explicit code can be out of range, and this bound keeps
    // codecs[format] inside the table.
    if (format < FORMAT_AUTO || format > FORMAT_RGBE) {
        fprintf(stderr, "failed to save image: %s: unknown format %d\n", path, format);
        return -1;
    }
    if (!pixels || w <= 0 || h <= 0) {
        fprintf(stderr, "failed to save image: %s: no pixels\n", path);
        return -1;
    }
    // Opening with "wb" truncates an existing file at once, so a failed save below removes that
    // file rather than leaving the old picture.
    FILE *file = fopen(path, "wb");
    if (!file) {
        fprintf(stderr, "failed to save image: %s: %s\n", path, strerror(errno));
        return -1;
    }
    std::string error;
    bool written = codecs[format].encode(file, pixels, w, h, &error);
    if (written && ferror(file)) {
        error = "write error";
        written = false;
    }
    // fclose can fail while flushing buffered data. Its errno becomes the reason only when no
    // earlier error has been recorded.
    if (fclose(file) != 0 && written) {
        error = strerror(errno);
        written = false;
    }
    if (!written) {
        remove(path);  // a half-written file would load as a damaged picture
        fprintf(stderr, "failed to save image: %s: %s\n", path, error.c_str());
        return -1;
    }
    return 0;
}

}  // namespace imgkit
