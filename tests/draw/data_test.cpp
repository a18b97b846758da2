// The run-time data make_data writes, loaded as the board loads it: both cube maps through
// the library's cube-map loader (the list file and the cross), each face carrying its own
// marker and meeting its neighbours without a visible seam; the ground tile and the border
// through the 2D texture loader; and the same bytes on every run.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "morva/src/base/datapath.h"
#include "morva/src/texture/texture.h"
#include "morva/src/texture/texture_cube.h"
#include "tests/morva_library/library_env.h"
#include "tools/face_marker.h"

namespace {

bool make_data(const std::string &dir) {
    return std::system((std::string(MAKE_DATA) + " " + dir).c_str()) == 0;
}

class DataTest : public testenv::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_TRUE(make_data("data"));
        ASSERT_TRUE(morva::add_path("data"));
    }
};

struct Face {
    int size = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * size + x]; }
};

// The dots in the face's corner panel: the face's number plus one.
int marker_dots(const Face &face) {
    const uint32_t panel = face.at(MARKER_PANEL_W - 1, MARKER_PANEL_H - 1);
    int dots = 0;
    while (MARKER_X0 + dots * MARKER_STEP + MARKER_DOT <= MARKER_PANEL_W &&
           face.at(MARKER_X0 + dots * MARKER_STEP + 1, MARKER_Y0 + 1) != panel) {
        ++dots;
    }
    return dots;
}

// The GL cube-map convention: the direction through (s, t) in -1..1 of a face, and back.
void face_direction(int face, float s, float t, float d[3]) {
    const float dirs[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t},
                              {s, -1, -t}, {s, -t, 1},  {-s, -t, -1}};
    for (int i = 0; i < 3; ++i) {
        d[i] = dirs[face][i];
    }
}

void face_of_direction(const float d[3], int *face, float *s, float *t) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        *face = d[0] > 0 ? 0 : 1;
        sc = d[0] > 0 ? -d[2] : d[2];
        tc = -d[1];
        ma = ax;
    } else if (ay >= az) {
        *face = d[1] > 0 ? 2 : 3;
        sc = d[0];
        tc = d[1] > 0 ? d[2] : -d[2];
        ma = ay;
    } else {
        *face = d[2] > 0 ? 4 : 5;
        sc = d[2] > 0 ? d[0] : -d[0];
        tc = -d[1];
        ma = az;
    }
    *s = sc / ma;
    *t = tc / ma;
}

int channel_difference(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        most = std::max(most, std::abs(static_cast<int>(a >> shift & 0xff) -
                                       static_cast<int>(b >> shift & 0xff)));
    }
    return most;
}

// The share of edge pixels (outside the marker panels) whose colour is close to the pixel
// just across the seam on the neighbouring face. A face turned or mirrored the wrong way puts
// the sky's horizon, clouds and stars on the wrong side and drops this far.
double seam_match(const Face faces[6]) {
    const int n = faces[0].size;
    int edge = 0, close = 0;
    for (int f = 0; f < 6; ++f) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                if ((x != 0 && x != n - 1 && y != 0 && y != n - 1) ||
                    (x < MARKER_PANEL_W && y < MARKER_PANEL_H)) {
                    continue;
                }
                // One pixel beyond the edge, across the seam.
                float s = 2.0f * (x + 0.5f) / n - 1, t = 2.0f * (y + 0.5f) / n - 1;
                const float step = 2.0f / n;
                s += x == 0 ? -step : x == n - 1 ? step : 0;
                t += y == 0 ? -step : y == n - 1 ? step : 0;
                float d[3];
                face_direction(f, s, t, d);
                int g;
                float gs, gt;
                face_of_direction(d, &g, &gs, &gt);
                const int gx = std::clamp(static_cast<int>((gs + 1) / 2 * n), 0, n - 1);
                const int gy = std::clamp(static_cast<int>((gt + 1) / 2 * n), 0, n - 1);
                if (gx < MARKER_PANEL_W && gy < MARKER_PANEL_H) {
                    continue;
                }
                ++edge;
                close += channel_difference(faces[f].at(x, y), faces[g].at(gx, gy)) <= 8;
            }
        }
    }
    return static_cast<double>(close) / edge;
}

TEST_F(DataTest, BothCubeMapsLoadWithMarkedFacesThatMeetAtEverySeam) {
    const struct {
        const char *name;
        int size;
    } cubes[] = {{"sky.cube", 256}, {"dark_sky.cube", 128}};
    for (const auto &c : cubes) {
        SCOPED_TRACE(c.name);
        morva::texture_cube cube;
        ASSERT_TRUE(cube.load(c.name));
        ASSERT_EQ(cube.get_size(), c.size);
        EXPECT_FALSE(cube.has_alpha());
        Face faces[6];
        for (int f = 0; f < 6; ++f) {
            int w = 0, h = 0;
            const uint32_t *p = cube.get_pixels(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, &w, &h);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(w, c.size);
            faces[f].size = w;
            faces[f].pixels.assign(p, p + w * h);
            EXPECT_EQ(marker_dots(faces[f]), f + 1) << "face " << f;
        }
        EXPECT_GE(seam_match(faces), 0.99);
    }
}

TEST_F(DataTest, GroundTileIsOpaqueAndTheBorderClearInTheMiddle) {
    morva::texture_2d ground;
    ASSERT_TRUE(ground.load("overlap.png"));
    EXPECT_EQ(ground.get_width(), 256);
    EXPECT_FALSE(ground.has_alpha());

    morva::texture_2d border;
    ASSERT_TRUE(border.load("border.png"));
    EXPECT_TRUE(border.has_alpha());
    int w = 0, h = 0;
    const uint32_t *p = border.get_pixels(&w, &h);
    ASSERT_NE(p, nullptr);
    ASSERT_GT(w, 8);
    EXPECT_EQ(p[(h / 2) * w + w / 2] >> 24, 0u);  // the picture shows through
    EXPECT_EQ(p[(h / 2) * w] >> 24, 255u);        // the frame at the edge
    EXPECT_EQ(p[0] >> 24, 255u);
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MakeData, WritesTheSameBytesOnEveryRun) {
    ASSERT_TRUE(make_data("first"));
    ASSERT_TRUE(make_data("second"));
    const char *files[] = {"sky.cube",    "sky_px.png", "sky_nx.png", "sky_py.png",
                           "sky_ny.png",  "sky_pz.png", "sky_nz.png", "dark_sky.cube",
                           "overlap.png", "border.png"};
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const std::string first = file_bytes(std::string("first/") + file);
        EXPECT_GT(first.size(), 0u);
        EXPECT_EQ(first, file_bytes(std::string("second/") + file));
    }
    EXPECT_NE(std::system((std::string(MAKE_DATA) + " 2>/dev/null").c_str()), 0);
}

}  // namespace
