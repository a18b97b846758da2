/*
 * Handles the GL-free checks for cube maps. It reads a list file line by line with a length cap,
 * checks face sizes for list files and for vertical-cross images, cuts single faces out of a
 * cross's pixels, and builds the name a saved face is written under. read_cube_list decides
 * between the two inputs: CUBE_NOT_A_LIST sends the caller to the cross path. Either size check
 * returns 0 on refusal, and cutting assumes a nonzero cross_face_size result for the same w and h.
 */
#include "morva/src/texture/cube_file.h"

#include <cstring>

#include "morva/src/base/log.h"

namespace morva {

bool read_cube_line(FILE *fp, std::string *line, bool *cut) {
    line->clear();
    *cut = false;
    int c;
    // Characters past CUBE_LINE_SIZE are still consumed up to the line end, so the next call
    // starts on the next line and not in the middle of this one.
    while ((c = getc(fp)) != EOF && c != '\n') {
        if (int(line->size()) < CUBE_LINE_SIZE) {
            line->push_back(char(c));
        } else {
            *cut = true;
        }
    }
    // After a final "\n" the next call reads nothing and hits EOF at once, so it returns false
    // rather than an extra empty line. An empty line in the middle returns true because c is '\n'.
    return c != EOF || !line->empty();
}

cube_list_result read_cube_list(FILE *fp, std::string names[CUBE_FACES]) {
    // A cross image read as text may have a first "line" of any length: no warning there.
    std::string line;
    bool cut;
    // A cut first line cannot be exactly "CUBE", so it counts as a cross image and is not logged.
    if (!read_cube_line(fp, &line, &cut) || cut || line != "CUBE") {
        return CUBE_NOT_A_LIST;
    }
    for (int i = 0; i < CUBE_FACES; ++i) {
        if (!read_cube_line(fp, &names[i], &cut)) {
            return CUBE_LIST_SHORT;
        }
        if (cut) {
            log_warning("cube map list line longer than %d characters, rest dropped\n",
                        CUBE_LINE_SIZE);
        }
    }
    return CUBE_LIST_OK;
}

int cube_list_face_size(const int widths[CUBE_FACES], const int heights[CUBE_FACES], int max_size) {
    // Face 0 sets the size every face must match. Widths 512 on all six faces with equal heights
    // give 512; a single 256x256 face gives 0.
    int size = widths[0];
    for (int i = 0; i < CUBE_FACES; ++i) {
        if (widths[i] != heights[i] || widths[i] != size) {
            log_error("cube map faces must be square and of one size (face %d: %dx%d)\n", i,
                      widths[i], heights[i]);
            return 0;
        }
    }
    if (size <= 0 || size > max_size) {
        log_error("cube map face size %d not supported (limit %d)\n", size, max_size);
        return 0;
    }
    return size;
}

int cross_face_size(int w, int h, int max_size) {
    // Integer division makes the width check lenient: 768x1024 gives 256, and 770x1024 also gives
    // 256 because 770 / 3 is 256.
    int a = h / 4;
    if (w / 3 != a) {
        return 0;
    }
    if (a <= 0 || a > max_size) {
        log_error("cube map face size %d not supported (limit %d)\n", a, max_size);
        return 0;
    }
    return a;
}

// In a 768x1024 cross, +X (face 0) starts at column 512, -X at column 0, and the other four faces
// at column 256.
int cross_face_x(int face, int w) {
    switch (face) {
        case 0:
            return (2 * w) / 3;
        case 1:
            return 0;
        default:
            return w / 3;
    }
}

// With h = 1024, +Y starts at row 0, -Y at row 512, -Z at row 768, and +X, -X and +Z at row 256.
int cross_face_y(int face, int h) {
    switch (face) {
        case 2:
            return 0;
        case 3:
            return h / 2;
        case 5:
            return (3 * h) / 4;
        default:
            return h / 4;
    }
}

void cut_cross_face(const uint32_t *pixels, int w, int h, int face, uint32_t *out) {
    int a = h / 4;
    int x0 = cross_face_x(face, w);
    int y0 = cross_face_y(face, h);
    for (int j = 0; j < a; ++j) {
        // The offset is computed in size_t, so large crosses do not overflow int.
        const uint32_t *src = pixels + size_t(y0 + j) * size_t(w) + size_t(x0);
        if (face == 5) {
            // Source row j goes to face row a-1-j, read right to left, which turns the face by 180
            // degrees.
            uint32_t *dst = out + size_t(a - 1 - j) * size_t(a);
            for (int k = 0; k < a; ++k) {
                dst[k] = src[a - 1 - k];
            }
        } else {
            memcpy(out + size_t(j) * size_t(a), src, size_t(a) * sizeof *src);
        }
    }
}

std::string cube_face_file_name(int face, const char *file) {
    static const char signs[] = "pnpnpn";
    static const char axes[] = "xxyyzz";
    const char *slash = strrchr(file, '/');
    // Without a '/' the directory part is empty, so "env.png" for face 1 gives "nx_env.png".
    size_t dir_len = slash ? size_t(slash - file) + 1 : 0;
    std::string name(file, dir_len);
    name += signs[face];
    name += axes[face];
    name += '_';
    name += file + dir_len;
    return name;
}

}  // namespace morva
