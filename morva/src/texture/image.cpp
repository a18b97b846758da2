#include "morva/src/texture/image.h"

#include <cstring>
#include <new>

#include "morva/src/base/datapath.h"
#include "morva/src/base/log.h"
#include "morva/src/base/regular_file.h"
#include "platform/image/image_kit.h"

namespace morva {

namespace {

// Searched in this order; the codes are the image kit's.
const struct {
    const char *suffix;
    int format;
} suffix_table[] = {
    {".png", imgkit::FORMAT_PNG}, {".jpg", imgkit::FORMAT_JPEG}, {".jpeg", imgkit::FORMAT_JPEG},
    {".tga", imgkit::FORMAT_TGA}, {".ppm", imgkit::FORMAT_PPM},  {".rgbe", imgkit::FORMAT_RGBE},
};

}  // namespace

image::image(int w, int h, const uint32_t *pixels) {
    set_pixels(pixels, w, h);
}

image::~image() {
    delete[] pixels;
}

bool image::set_pixels(const uint32_t *src, int w, int h) {
    // Refused before allocating or copying: a non-positive size or a product past int.
    if (w <= 0 || h <= 0 || int64_t(w) * h > INT32_MAX) {
        log_error("image: bad size %dx%d\n", w, h);
        return false;
    }
    if (w != width || h != height) {
        auto *fresh = new (std::nothrow) uint32_t[size_t(w) * size_t(h)];
        if (!fresh) {
            log_error("image: out of memory for %dx%d\n", w, h);
            return false;
        }
        delete[] pixels;
        pixels = fresh;
        width = w;
        height = h;
    }
    if (src) {
        memcpy(pixels, src, size_t(w) * size_t(h) * sizeof(uint32_t));
    }
    return true;
}

bool image::load(const char *file) {
    char path[PATH_SIZE];
    if (!find_file(file, path, PATH_SIZE)) {
        return false;
    }
    // Image names come from model files too: a pipe must not block the load, nor a
    // directory read as a broken image.
    if (!is_regular_file(path)) {
        log_error("failed to open image: %s\n", path);
        return false;
    }
    int w, h;
    uint32_t *loaded = imgkit::load_image(path, &w, &h);
    if (!loaded) {
        return false;
    }
    bool ok = set_pixels(loaded, w, h);
    imgkit::free_image(loaded);
    return ok;
}

bool image::save(const char *file, int format) const {
    if (format == FORMAT_BY_SUFFIX) {
        format = image_format_from_suffix(file);
    }
    return imgkit::save_image(file, pixels, width, height, format) == 0;
}

bool image::generate(const char *) {
    return false;
}

int image_format_from_suffix(const char *file) {
    size_t length = strlen(file);
    for (const auto &row : suffix_table) {
        const char *found = strstr(file, row.suffix);
        if (found && size_t(file + length - found) == strlen(row.suffix)) {
            return row.format;
        }
    }
    return imgkit::FORMAT_AUTO;
}

}  // namespace morva
