// Feeds arbitrary bytes to the GL-free half of the cube-map loaders: read as a list file,
// and as a vertical cross whose size comes from the first bytes and whose pixels are the
// rest, cut into its six faces.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "morva/src/texture/cube_file.h"

namespace {

// Small enough to keep every input fast, large enough for odd layouts.
constexpr int MAX_SIDE = 256;
constexpr int MAX_FACE = 64;

void as_list(const uint8_t *data, size_t size) {
    if (size == 0) {
        return;
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    FILE *fp = fmemopen(&text[0], text.size(), "r");
    if (!fp) {
        return;
    }
    std::string names[morva::CUBE_FACES];
    morva::read_cube_list(fp, names);
    fclose(fp);
}

void as_cross(const uint8_t *data, size_t size) {
    if (size < 4) {
        return;
    }
    int w = (data[0] | data[1] << 8) % (MAX_SIDE + 1);
    int h = (data[2] | data[3] << 8) % (MAX_SIDE + 1);
    int a = morva::cross_face_size(w, h, MAX_FACE);
    if (!a) {
        return;
    }
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    size_t rest = size - 4;
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = rest ? data[4 + i % rest] * 0x01010101u : 0;
    }
    std::vector<uint32_t> face(size_t(a) * size_t(a));
    for (int i = 0; i < morva::CUBE_FACES; ++i) {
        morva::cut_cross_face(pixels.data(), w, h, i, face.data());
    }
}

void as_face_sizes(const uint8_t *data, size_t size) {
    if (size < 2 * morva::CUBE_FACES) {
        return;
    }
    int widths[morva::CUBE_FACES], heights[morva::CUBE_FACES];
    for (int i = 0; i < morva::CUBE_FACES; ++i) {
        widths[i] = int8_t(data[i]);
        heights[i] = int8_t(data[morva::CUBE_FACES + i]);
    }
    morva::cube_list_face_size(widths, heights, MAX_FACE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    as_list(data, size);
    as_cross(data, size);
    as_face_sizes(data, size);
    return 0;
}
