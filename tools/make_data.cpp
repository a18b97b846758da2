// make_data DIR: writes the pictures the board loads at run time into DIR: the sky cube map
// (the "CUBE" list "sky.cube" and its six faces), the pins' and steel balls' dark environment
// cube map "dark_sky.cube" (one vertical-cross image), the ground tile "overlap.png" and the
// border overlay "border.png".
//
// Everything is computed from fixed formulas and the math module's fixed noise tables, so
// every run writes the same files. No GL: the pictures go straight to the image kit.
//
// Cube faces follow the GL cube-map convention (face i is +X, -X, +Y, -Y, +Z, -Z; the top row
// of a face image is its t = -1 edge), so the colour of a direction is the same on both sides
// of every seam. Each face carries a faint marker in its top-left corner (tools/face_marker.h)
// so that tests can tell the faces apart.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "math/noise.h"
#include "math/vector.h"
#include "platform/image/image_kit.h"
#include "tools/face_marker.h"

namespace {

constexpr int SKY_FACE_SIZE = 256;
constexpr int DARK_FACE_SIZE = 128;
constexpr int GROUND_SIZE = 256;
constexpr int BORDER_SIZE = 512;

constexpr const char *FACE_SUFFIXES[6] = {"px", "nx", "py", "ny", "pz", "nz"};

struct Colour {
    float r, g, b;
};

Colour mix(const Colour &a, const Colour &b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float smoothstep(float edge0, float edge1, float x) {
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

uint8_t channel(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

uint32_t pack(const Colour &c, uint8_t alpha = 255) {
    return uint32_t(alpha) << 24 | uint32_t(channel(c.r)) << 16 | uint32_t(channel(c.g)) << 8 |
           channel(c.b);
}

// The direction through the centre of pixel (x, y) of a cube face.
Vector3 face_direction(int face, int x, int y, int size) {
    const float s = 2.0f * (x + 0.5f) / size - 1.0f;
    const float t = 2.0f * (y + 0.5f) / size - 1.0f;
    Vector3 d;
    switch (face) {
        case 0:
            d = Vector3(1, -t, -s);
            break;
        case 1:
            d = Vector3(-1, -t, s);
            break;
        case 2:
            d = Vector3(s, 1, t);
            break;
        case 3:
            d = Vector3(s, -1, -t);
            break;
        case 4:
            d = Vector3(s, -t, 1);
            break;
        default:
            d = Vector3(-s, -t, -1);
            break;
    }
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return Vector3(d.x / len, d.y / len, d.z / len);
}

float dot(const Vector3 &a, const Vector3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A day sky: blue overhead, pale at the horizon, soft clouds and a low sun behind the board
// (the camera looks toward -z), a hazy grey-green below the horizon.
Colour day_sky(const Vector3 &d) {
    const Colour zenith{0.22f, 0.45f, 0.82f};
    const Colour horizon{0.80f, 0.88f, 0.96f};
    const Colour haze{0.56f, 0.63f, 0.64f};
    Colour c = d.y >= 0 ? mix(horizon, zenith, std::pow(d.y, 0.6f))
                        : mix(horizon, haze, std::pow(-d.y, 0.35f));
    if (d.y > 0) {
        const float n = fbm3(d.x * 3.0f + 7.1f, d.y * 3.0f, d.z * 3.0f - 2.3f, 5);
        const float cover = smoothstep(0.05f, 0.45f, n) * std::min(1.0f, d.y * 5.0f);
        c = mix(c, Colour{0.97f, 0.97f, 0.99f}, cover * 0.85f);
    }
    Vector3 sun(-0.35f, 0.42f, -0.84f);
    const float sun_len = std::sqrt(dot(sun, sun));
    sun = Vector3(sun.x / sun_len, sun.y / sun_len, sun.z / sun_len);
    const float facing = std::max(0.0f, dot(d, sun));
    const float glow = std::pow(facing, 48.0f) * 0.55f + smoothstep(0.9990f, 0.9996f, facing);
    return Colour{c.r + glow, c.g + glow * 0.95f, c.b + glow * 0.8f};
}

// A night sky for reflections: near black overhead, a blue glow along the horizon, a brighter
// band toward +x that puts a highlight on the steel, and sparse stars.
Colour dark_sky(const Vector3 &d) {
    const Colour zenith{0.02f, 0.03f, 0.08f};
    const Colour horizon{0.12f, 0.15f, 0.28f};
    const Colour ground{0.04f, 0.04f, 0.05f};
    Colour c = d.y >= 0 ? mix(horizon, zenith, std::pow(d.y, 0.5f))
                        : mix(horizon, ground, std::pow(-d.y, 0.3f));
    const float band = std::pow(std::max(0.0f, d.x), 6.0f) * std::exp(-std::fabs(d.y) * 6.0f);
    c = mix(c, Colour{0.75f, 0.80f, 0.90f}, band * 0.8f);
    if (d.y > 0.05f) {
        const float n = perlin_noise3(d.x * 40.0f + 0.37f, d.y * 40.0f + 0.71f, d.z * 40.0f);
        const float star = smoothstep(0.42f, 0.55f, n);
        c = mix(c, Colour{0.95f, 0.95f, 1.0f}, star);
    }
    return c;
}

void add_marker(std::vector<uint32_t> &face, int size, int face_index) {
    const uint32_t panel = face[0];
    for (int y = 0; y < MARKER_PANEL_H; ++y) {
        std::fill_n(face.begin() + y * size, MARKER_PANEL_W, panel);
    }
    auto darker = [](uint32_t p, int shift) {
        const int v = static_cast<int>(p >> shift & 0xff);
        return static_cast<uint32_t>(std::max(0, v - MARKER_DARKEN)) << shift;
    };
    const uint32_t dot_colour =
        (panel & 0xff000000) | darker(panel, 16) | darker(panel, 8) | darker(panel, 0);
    for (int k = 0; k <= face_index; ++k) {
        for (int y = 0; y < MARKER_DOT; ++y) {
            for (int x = 0; x < MARKER_DOT; ++x) {
                face[(MARKER_Y0 + y) * size + MARKER_X0 + k * MARKER_STEP + x] = dot_colour;
            }
        }
    }
}

std::vector<uint32_t> cube_face(int face_index, int size, Colour (*sky)(const Vector3 &)) {
    std::vector<uint32_t> face(size * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            face[y * size + x] = pack(sky(face_direction(face_index, x, y, size)));
        }
    }
    add_marker(face, size, face_index);
    return face;
}

// The faces in a vertical cross three faces wide and four tall; -Z is stored turned by 180
// degrees, as the cross reader expects.
std::vector<uint32_t> cube_cross(int size, Colour (*sky)(const Vector3 &)) {
    static const int cells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};
    const int w = 3 * size, h = 4 * size;
    std::vector<uint32_t> cross(w * h, 0xff000000);
    for (int f = 0; f < 6; ++f) {
        const std::vector<uint32_t> face = cube_face(f, size, sky);
        const int x0 = cells[f][0] * size, y0 = cells[f][1] * size;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int fx = f == 5 ? size - 1 - x : x;
                const int fy = f == 5 ? size - 1 - y : y;
                cross[(y0 + y) * w + x0 + x] = face[fy * size + fx];
            }
        }
    }
    return cross;
}

// Noise that repeats every period units in x and y: four shifted copies blended by position.
float tiling_noise(float x, float y, float period, int octaves) {
    const float u = x / period, v = y / period;
    const float a = fbm2(x, y, octaves), b = fbm2(x - period, y, octaves);
    const float c = fbm2(x, y - period, octaves), d = fbm2(x - period, y - period, octaves);
    return a * (1 - u) * (1 - v) + b * u * (1 - v) + c * (1 - u) * v + d * u * v;
}

// A mown lawn: green with darker and lighter patches and fine blades, tiling seamlessly.
std::vector<uint32_t> ground_tile(int size) {
    std::vector<uint32_t> tile(size * size);
    const float period = 8.0f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float px = static_cast<float>(x) * period / size;
            const float py = static_cast<float>(y) * period / size;
            const float patches = tiling_noise(px, py, period, 4);
            const float blades = tiling_noise(px * 8.0f, py * 8.0f, period * 8.0f, 2);
            const float shade = 0.5f + patches * 0.9f + blades * 0.35f;
            const Colour dark{0.24f, 0.36f, 0.18f};
            const Colour light{0.46f, 0.60f, 0.30f};
            tile[y * size + x] = pack(mix(dark, light, shade));
        }
    }
    return tile;
}

// A soft frame: white, opaque at the window's edge, fading to clear a little inside it, with
// rounded corners. The overlay tints it and blends it over the picture.
std::vector<uint32_t> border_frame(int size) {
    std::vector<uint32_t> frame(size * size);
    const float radius = 0.08f;
    const float fade = 0.05f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            // Distance inside a rectangle inset by the corner radius, then back out.
            const float dx = std::max(0.0f, std::fabs(u - 0.5f) - (0.5f - radius));
            const float dy = std::max(0.0f, std::fabs(v - 0.5f) - (0.5f - radius));
            const float to_edge = radius - std::sqrt(dx * dx + dy * dy);
            const float edge = std::min({u, v, 1 - u, 1 - v});
            const float inside = std::min(to_edge, edge);
            const float alpha = 1.0f - smoothstep(0.0f, fade, inside);
            frame[y * size + x] = pack(Colour{1, 1, 1}, channel(alpha));
        }
    }
    return frame;
}

bool write_png(const std::string &path, const std::vector<uint32_t> &pixels, int w, int h) {
    return imgkit::save_image(path.c_str(), pixels.data(), w, h, imgkit::FORMAT_PNG) == 0;
}

bool write_sky(const std::string &dir) {
    std::string list = "CUBE\n";
    for (int f = 0; f < 6; ++f) {
        const std::string name = std::string("sky_") + FACE_SUFFIXES[f] + ".png";
        if (!write_png(dir + "/" + name, cube_face(f, SKY_FACE_SIZE, day_sky), SKY_FACE_SIZE,
                       SKY_FACE_SIZE)) {
            return false;
        }
        list += name + "\n";
    }
    const std::string path = dir + "/sky.cube";
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) {
        perror(path.c_str());
        return false;
    }
    const bool written = fwrite(list.data(), 1, list.size(), fp) == list.size();
    if (fclose(fp) != 0 || !written) {
        perror(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_data DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    const bool ok =
        write_sky(dir) &&
        write_png(dir + "/dark_sky.cube", cube_cross(DARK_FACE_SIZE, dark_sky), 3 * DARK_FACE_SIZE,
                  4 * DARK_FACE_SIZE) &&
        write_png(dir + "/overlap.png", ground_tile(GROUND_SIZE), GROUND_SIZE, GROUND_SIZE) &&
        write_png(dir + "/border.png", border_frame(BORDER_SIZE), BORDER_SIZE, BORDER_SIZE);
    return ok ? 0 : 1;
}
