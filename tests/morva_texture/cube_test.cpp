// Cube maps: the vertical cross (one colour per cell, markers proving orientation), list
// files, refused layouts and sizes, the per-face alpha flag, and saving face by face.
#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "morva/src/texture/cube_file.h"
#include "morva/src/texture/image.h"
#include "morva/src/texture/texture_cube.h"
#include "tests/morva_library/library_env.h"

using namespace morva;
using testenv::write_image;
using testenv::write_text;
using testing::Each;

namespace {

// Faces are addressed as FACE_X + index, in the order +X, -X, +Y, -Y, +Z, -Z.
constexpr int FACE_X = GL_TEXTURE_CUBE_MAP_POSITIVE_X;

// Opaque, with the column scaled into red and the row into green. Cell (2, 1) gives 0xff804011.
// With at most 4 columns and 4 rows, each cell's colour is distinct.
uint32_t cell_colour(int col, int row) {
    return 0xff000011u | uint32_t(col * 0x40) << 16 | uint32_t(row * 0x40) << 8;
}

// Returns an empty vector when the face has no pixels.
std::vector<uint32_t> face_pixels(texture_cube &cube, int face) {
    int w = 0, h = 0;
    const uint32_t *p = cube.get_pixels(FACE_X + face, &w, &h);
    return p ? std::vector<uint32_t>(p, p + w * h) : std::vector<uint32_t>();
}

class CubeTest : public testenv::LibraryTest {};

// Cells (column, row) of +X, -X, +Y, -Y, +Z, -Z in a 3 x 4 cross.
const int face_cells[CUBE_FACES][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};

TEST_F(CubeTest, CrossImageGivesEachFaceItsCellAndTurnsMinusZ) {
    // Faces 4 pixels across make a 12 x 16 cross.
    const int a = 4, w = 3 * a, h = 4 * a;
    std::vector<uint32_t> cross(w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            cross[y * w + x] = cell_colour(x / a, y / a);
        }
    }
    const uint32_t marker = 0xffffffff;
    cross[(3 * a) * w + a] = marker;  // top-left of the -Z cell
    cross[0 * w + a] = marker;        // top-left of the +Y cell
    write_image("cross.png", w, h, cross);

    texture_cube cube;
    ASSERT_TRUE(cube.load("cross.png"));
    // The face size comes from the cross: 12 / 3 = 16 / 4 = 4.
    EXPECT_EQ(cube.get_size(), a);
    for (int face = 0; face < CUBE_FACES; ++face) {
        std::vector<uint32_t> expected(a * a,
                                       cell_colour(face_cells[face][0], face_cells[face][1]));
        if (face == 2) {
            expected[0] = marker;  // +Y is copied as it stands
        }
        if (face == 5) {
            expected[a * a - 1] = marker;  // -Z: top-left becomes bottom-right
        }
        EXPECT_EQ(face_pixels(cube, face), expected) << "face " << face;
        EXPECT_TRUE(cube.face_defined[face]);
    }
    // Every pixel written is fully opaque.
    EXPECT_FALSE(cube.has_alpha());
}

TEST_F(CubeTest, CrossImagesOfWrongLayoutOrSizeAreRefusedBeforeUpload) {
    const struct {
        int w, h;
    } cases[] = {
        {384, 500},  // faces of 128 across, 125 down
        {2, 3},      // faces of size 0
        {3, 4 * 2},  // one wide, two tall
    };
    for (const auto &c : cases) {
        write_image("bad_cross.png", c.w, c.h, std::vector<uint32_t>(c.w * c.h, 0xff000000));
        texture_cube cube;
        EXPECT_FALSE(cube.load("bad_cross.png")) << c.w << "x" << c.h;
        // A width of zero after the failed load shows that nothing was stored.
        EXPECT_EQ(cube.get_xsz(), 0);
    }
    // No error left pending shows that the refused images never reached the driver.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A face above the driver's limit would end the process in the error check after the
// upload: it is refused first.
TEST_F(CubeTest, FacesAboveTheDriversLimitAreRefused) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &max_size);
    texture_cube cube;
    uint32_t pixel = 0xff000000;
    // One past the driver's limit is refused, as is size 0, and the face stays undefined.
    EXPECT_FALSE(cube.set_image(&pixel, max_size + 1, FACE_X));
    EXPECT_FALSE(cube.set_image(&pixel, 0, FACE_X));
    EXPECT_FALSE(cube.face_defined[0]);

    // A 5-pixel face with a limit of 4 gives 0.
    EXPECT_EQ(cross_face_size(3 * 5, 4 * 5, 4), 0);
    EXPECT_EQ(cross_face_size(3 * 4, 4 * 4, 4), 4);
    // Integer division takes 14 / 3 = 4 and 19 / 4 = 4, so leftover pixels still give size 4.
    EXPECT_EQ(cross_face_size(3 * 4 + 2, 4 * 4 + 3, 4), 4);
    const int square[CUBE_FACES] = {8, 8, 8, 8, 8, 8};
    const int one_short[CUBE_FACES] = {8, 8, 8, 8, 8, 7};
    EXPECT_EQ(cube_list_face_size(square, square, 8), 8);
    // Square faces of 8 with a limit of 7 give 0.
    EXPECT_EQ(cube_list_face_size(square, square, 7), 0);
    EXPECT_EQ(cube_list_face_size(square, one_short, 8), 0);
    // Each face is square, but the sizes differ (one face is 7), so there is no common size.
    EXPECT_EQ(cube_list_face_size(one_short, one_short, 8), 0);
}

class CubeListTest : public CubeTest {
protected:
    void SetUp() override {
        CubeTest::SetUp();
        for (int i = 0; i < CUBE_FACES; ++i) {
            // Face i gets grey level (i + 1) * 0x20 in each colour channel, so every face is
            // distinct.
            std::vector<uint32_t> face(4, 0xff000000u | uint32_t(i + 1) * 0x202020u);
            if (i == 3) {
                face[2] = 0x7f0000ffu;  // one translucent pixel on -Y
            }
            write_image(name(i).c_str(), 2, 2, face);
        }
        write_image("face_tall.png", 2, 3, std::vector<uint32_t>(6, 0xff000000));
        write_image("face_big.png", 4, 4, std::vector<uint32_t>(16, 0xff000000));
    }

    static std::string name(int i) { return "face" + std::to_string(i) + ".png"; }

    // The head line comes first, then one face file name per line, in face order.
    static std::string list(const char *head, int faces) {
        std::string text = head;
        for (int i = 0; i < faces; ++i) {
            text += name(i) + "\n";
        }
        return text;
    }
};

TEST_F(CubeListTest, ListFileLoadsSixFacesAndTracksAlphaPerFace) {
    std::string text = list("CUBE\n", CUBE_FACES);
    text.pop_back();  // a last line without its line end still counts
    write_text("sky.cube", text);

    texture_cube cube;
    ASSERT_TRUE(cube.load("sky.cube"));
    for (int i = 0; i < CUBE_FACES; ++i) {
        std::vector<uint32_t> face = face_pixels(cube, i);
        ASSERT_EQ(face.size(), 4u);
        EXPECT_EQ(face[0], 0xff000000u | uint32_t(i + 1) * 0x202020u) << "face " << i;
    }
    // alpha_faces holds one bit per face; only -Y (bit 3) has a translucent pixel.
    EXPECT_EQ(cube.alpha_faces, 1 << 3);
    EXPECT_TRUE(cube.has_alpha());

    std::vector<uint32_t> opaque(4, 0xff0000ff);
    // Replacing -Y with opaque pixels clears its bit, and no face is left with alpha.
    ASSERT_TRUE(cube.set_image(opaque.data(), 2, FACE_X + 3));
    EXPECT_FALSE(cube.has_alpha());
}

TEST_F(CubeListTest, BadListFilesFail) {
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"head with a blank: read as a cross, which is no picture", list("CUBE \n", 6)},
        {"lower-case head", list("cube\n", 6)},
        {"five faces", list("CUBE\n", 5)},
        {"a face that is not square", "CUBE\nface_tall.png\n" + list("", 5)},
        {"faces of two sizes", list("CUBE\n", 5) + "face_big.png\n"},
        {"a missing face", "CUBE\nnowhere.png\n" + list("", 5)},
    };
    for (const auto &c : cases) {
        write_text("bad.cube", c.text);
        texture_cube cube;
        EXPECT_FALSE(cube.load("bad.cube")) << c.what;
        // A failed list load leaves the cube without stored faces.
        EXPECT_EQ(cube.get_xsz(), 0) << c.what;
    }
    texture_cube cube;
    EXPECT_FALSE(cube.load("nothing.cube"));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CubeListTest, SavesEachFaceUnderItsPrefix) {
    write_text("save.cube", list("CUBE\n", CUBE_FACES));
    texture_cube cube;
    ASSERT_TRUE(cube.load("save.cube"));
    mkdir("cube_out", 0755);
    ASSERT_TRUE(cube.save("cube_out/env.png"));

    const char *prefixes[CUBE_FACES] = {"px_", "nx_", "py_", "ny_", "pz_", "nz_"};
    for (int i = 0; i < CUBE_FACES; ++i) {
        image img;
        std::string file = std::string("cube_out/") + prefixes[i] + "env.png";
        ASSERT_TRUE(img.load(file.c_str())) << file;
        EXPECT_EQ(std::vector<uint32_t>(img.pixels, img.pixels + 4), face_pixels(cube, i));
    }
    // The prefix goes before the base name and leaves the directory part as it is.
    EXPECT_EQ(cube_face_file_name(5, "env.png"), "nz_env.png");
    EXPECT_EQ(cube_face_file_name(0, "./a/b.png"), "./a/px_b.png");

    texture_cube empty;
    // A cube with no faces is not saved.
    EXPECT_FALSE(empty.save("cube_out/empty.png"));
}

// Faces are GL targets +X to -Z; one either side of them is refused in every build, before
// it could index face_defined or the alpha bits.
TEST_F(CubeTest, FacesOutsideTheSixTargetsAreRefused) {
    texture_cube cube;
    const std::vector<uint32_t> translucent(4, 0x80112233);
    ASSERT_TRUE(cube.set_image(translucent.data(), 2, FACE_X + 5));
    // The opaque upload replaces the translucent one on -Z and clears its alpha bit, so later
    // checks start from no alpha.
    ASSERT_TRUE(cube.set_image(std::vector<uint32_t>(4, 0xff000000).data(), 2, FACE_X + 5));
    // One below +X, one past -Z, and 0 are all refused, each with one log line and no alpha
    // recorded.
    for (int face : {FACE_X - 1, FACE_X + CUBE_FACES, 0}) {
        SCOPED_TRACE(face);
        testenv::clear_log();
        EXPECT_FALSE(cube.set_image(translucent.data(), 2, face));
        EXPECT_FALSE(cube.has_alpha());
        EXPECT_EQ(cube.alpha_faces, 0);
        EXPECT_EQ(testenv::log_lines.size(), 1u) << testenv::log_text();
    }
    for (int i = 0; i < CUBE_FACES; ++i) {
        // The refused uploads defined no face: only -Z is defined.
        EXPECT_EQ(cube.face_defined[i], i == 5) << "face " << i;
    }
    EXPECT_EQ(cube.get_size(), 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A size set around the uploads that makes the faces oblong has no face size.
    cube.set_ysz(3);
    testenv::clear_log();
    EXPECT_EQ(cube.get_size(), 0);
    EXPECT_EQ(testenv::log_lines.size(), 1u) << testenv::log_text();
}

TEST_F(CubeTest, UploadOfAnotherSizeForgetsTheOtherFaces) {
    texture_cube cube;
    std::vector<uint32_t> small(4, 0xff112233), large(16, 0xff445566);
    for (int i = 0; i < CUBE_FACES; ++i) {
        ASSERT_TRUE(cube.set_image(small.data(), 2, FACE_X + i));
    }
    // An upload of size 4 after six faces of size 2 keeps only the face just written.
    ASSERT_TRUE(cube.set_image(large.data(), 4, FACE_X + 1));
    EXPECT_EQ(cube.get_size(), 4);
    for (int i = 0; i < CUBE_FACES; ++i) {
        EXPECT_EQ(cube.face_defined[i], i == 1) << "face " << i;
    }
    EXPECT_THAT(face_pixels(cube, 1), Each(0xff445566u));

    // Copying into a face without storage of the current size, or into no face, is refused.
    cube.copy_framebuffer(FACE_X + 2);
    cube.copy_framebuffer(GL_TEXTURE_2D);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The face has storage at the current size, so the copy succeeds and every pixel matches the
    // cleared colour.
    cube.copy_framebuffer(FACE_X + 1);
    EXPECT_THAT(face_pixels(cube, 1), Each(0xff00ff00u));
}

}  // namespace
