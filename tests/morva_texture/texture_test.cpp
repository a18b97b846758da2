// 2D textures: upload and exact read-back, the alpha flag, the texture matrix of bind,
// parameters that keep the caller's binding, normal maps, saving, and textures without
// storage or rescaled by software mipmaps.
#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "morva/src/opengl/opengl.h"
#include "morva/src/texture/image.h"
#include "morva/src/texture/texture.h"
#include "tests/morva_library/library_env.h"

using namespace morva;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Fixture for the 2D texture tests; its helpers read GL state straight from the driver, so each
// check sees what the texture code actually left behind rather than what it reports.
class TextureTest : public testenv::LibraryTest {
protected:
    // glGetFloatv returns the texture matrix of whichever unit is active, in column-major order,
    // so a scale lands on the diagonal.
    std::vector<float> texture_matrix() {
        std::vector<float> m(16);
        glGetFloatv(GL_TEXTURE_MATRIX, m.data());
        return m;
    }

    // Reads the 2D binding of the active unit only; 0 means nothing is bound there.
    GLint bound_2d() {
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return name;
    }
};

// Column-major like texture_matrix(), so the two compare element by element.
std::vector<float> identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// The alphas include 0x00 and 0x01 and a width of 3 is not a power of two, so an exact round trip
// shows no byte was altered or padded along the way.
TEST_F(TextureTest, UploadAndReadBackAreExact) {
    texture_2d tex;
    const std::vector<uint32_t> pixels = {0xff102030, 0x80405060, 0x00708090,
                                          0xffa0b0c0, 0x01d0e0f0, 0xff000001};
    ASSERT_TRUE(tex.set_pixels(pixels.data(), 3, 2));
    EXPECT_EQ(tex.get_xsz(), 3);
    EXPECT_EQ(tex.get_ysz(), 2);
    const uint32_t *back = tex.get_pixels();
    ASSERT_NE(back, nullptr);
    EXPECT_THAT(std::vector<uint32_t>(back, back + 6), ElementsAreArray(pixels));

    // Same size: updated in place, and read back anew on every call.
    const std::vector<uint32_t> second(6, 0xff336699);
    ASSERT_TRUE(tex.set_pixels(second.data(), 3, 2));
    back = tex.get_pixels();
    EXPECT_THAT(std::vector<uint32_t>(back, back + 6), ElementsAreArray(second));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Expected flags: all four top bytes 0xff gives false even when it was true before; one 0xfe or
// one 0x00 gives true; an upload without pixels leaves the flag as it was.
TEST_F(TextureTest, AlphaFlagFollowsTheLastUploadWithPixels) {
    const struct {
        std::vector<uint32_t> pixels;  // empty: upload without pixels
        bool alpha_before;
        bool alpha_after;
    } cases[] = {
        {{0xffffffff, 0xff000000, 0xff123456, 0xffabcdef}, true, false},
        {{0xffffffff, 0xfe000000, 0xff123456, 0xffabcdef}, false, true},
        {{0xffffffff, 0xffffffff, 0xffffffff, 0x00ffffff}, false, true},
        {{}, true, true},
        {{}, false, false},
    };
    for (const auto &c : cases) {
        texture_2d tex;
        tex.alpha = c.alpha_before;
        // An empty case vector stands for an upload with no pixel data.
        ASSERT_TRUE(tex.set_pixels(c.pixels.empty() ? nullptr : c.pixels.data(), 2, 2));
        EXPECT_EQ(tex.has_alpha(), c.alpha_after);
    }
}

TEST_F(TextureTest, UploadWithoutPixelsAllocatesStorageForLaterUpdates) {
    texture_2d tex;
    ASSERT_TRUE(tex.set_pixels(nullptr, 4, 2));
    GLint w = 0;
    // glGetTexLevelParameteriv queries the bound texture, so it is bound for the query and unbound
    // after to leave unit 0 as the fixture found it.
    glBindTexture(GL_TEXTURE_2D, tex.get_gl_name());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 4);
    std::vector<uint32_t> pixels(8, 0xff00ff00);
    ASSERT_TRUE(tex.set_pixels(pixels.data(), 4, 2));
    EXPECT_EQ(tex.get_pixels()[7], 0xff00ff00u);
}

// For a 512 x 512 texture with a used size of 256 x 128, bind scales s by 256 / 512 = 0.5 and t by
// 128 / 512 = 0.25.
TEST_F(TextureTest, BindScalesTheTextureMatrixToTheUsedSizeAndUndoesOnlyItsOwn) {
    texture_2d part, whole;
    ASSERT_TRUE(part.set_pixels(nullptr, 512, 512));
    ASSERT_TRUE(whole.set_pixels(nullptr, 4, 4));
    part.set_used_size(256, 128);
    EXPECT_EQ(part.get_width(), 256);
    EXPECT_EQ(whole.get_width(), 4);

    part.bind(0);
    EXPECT_THAT(texture_matrix(),
                ElementsAre(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2989.0f, 0, 0, 0, 0, 1));
    // texmatrix_scaled records that bind changed the texture matrix, so a later bind of a
    // full-size texture knows there is a scale to undo.
    EXPECT_TRUE(texmatrix_scaled);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // bind switches to GL_TEXTURE to scale and must leave the matrix mode on modelview for the
    // caller's drawing.
    EXPECT_EQ(mode, GL_MODELVIEW);
    whole.bind(0);
    EXPECT_EQ(texture_matrix(), identity());
    EXPECT_FALSE(texmatrix_scaled);

    // Someone else's texture matrix stays.
    part.bind(0);
    // Replaces the matrix after part's bind while texmatrix_scaled is still set; whole's bind is
    // then expected to keep this matrix and only clear the flag.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef(0.5f, 0, 0);
    glMatrixMode(GL_MODELVIEW);
    std::vector<float> theirs = texture_matrix();
    whole.bind(0);
    EXPECT_EQ(texture_matrix(), theirs);
    EXPECT_FALSE(texmatrix_scaled);

    // The GL context is shared with later tests, so the texture matrix and 2D texturing are put
    // back by hand.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_TEXTURE_2D);
}

// bind(1) is expected to enable texturing and bind on unit 1, then make unit 0 active again with
// unit 0's own binding untouched.
TEST_F(TextureTest, BindOnAnotherUnitLeavesUnitZeroActive) {
    ASSERT_TRUE(caps.multitex);
    texture_2d tex;
    tex.bind(1);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(bound_2d(), 0);

    glActiveTextureARB(GL_TEXTURE1);
    EXPECT_EQ(bound_2d(), GLint(tex.get_gl_name()));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTextureARB(GL_TEXTURE0);

    // Binding null on unit 1 disables 2D texturing there and still leaves unit 0 active.
    bind_texture(nullptr, 1);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    glActiveTextureARB(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTextureARB(GL_TEXTURE0);
}

TEST_F(TextureTest, ParametersReachTheTextureAndKeepTheCallersBinding) {
    texture_2d tex, theirs;
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, tex.get_gl_name());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &value);
    // A new texture asks for driver mipmaps exactly when the caps say the driver has them.
    EXPECT_EQ(value, caps.generate_mipmap ? 1 : 0);
    // Another texture is bound first so the checks below can show that the setters put the
    // caller's binding back.
    glBindTexture(GL_TEXTURE_2D, theirs.get_gl_name());
    tex.set_wrap(GL_CLAMP_TO_EDGE);
    tex.set_filter(GL_NEAREST, GL_NEAREST);
    tex.set_mipmapping(false);
    EXPECT_EQ(bound_2d(), GLint(theirs.get_gl_name()));

    glBindTexture(GL_TEXTURE_2D, tex.get_gl_name());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &value);
    EXPECT_EQ(value, 0);

    // With the texture bound by the caller, the change must stick (a pushed and popped
    // texture group would restore the old value).
    tex.set_filter(GL_LINEAR, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    // The test expects a request of 0.5 to come out as the driver's maximum and 1.0 to come out as
    // 1.
    if (caps.anisotropic) {
        float aniso = 0;
        tex.set_anisotropy(0.5f);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
        EXPECT_EQ(aniso, float(caps.max_anisotropy));
        tex.set_anisotropy(1.0f);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
        EXPECT_EQ(aniso, 1.0f);
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    // Likewise while a material keeps it bound on another unit; unit 0 stays active.
    if (caps.multitex) {
        // bind(1) both binds and enables on unit 1, the way a material leaves it, so the setters
        // must find the texture on that unit.
        tex.bind(1);
        tex.set_wrap(GL_REPEAT);
        tex.set_filter(GL_NEAREST, GL_LINEAR);
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(active, GL_TEXTURE0);
        glActiveTextureARB(GL_TEXTURE1);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
        EXPECT_EQ(value, GL_REPEAT);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(value, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        glActiveTextureARB(GL_TEXTURE0);
    }
}

// Shaders sample from more units than the fixed-function ones: a texture bound on one of
// those is found there too, and a change made from unit 0 sticks.
TEST_F(TextureTest, ParametersStickOnUnitsBeyondTheFixedFunctionOnes) {
    // Units beyond the fixed-function count exist only with shaders, so both capabilities are
    // needed.
    ASSERT_TRUE(caps.multitex && caps.glsl);
    GLint combined = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &combined);
    // Without a unit past caps.texture_units there is nothing beyond the fixed-function ones to
    // test.
    ASSERT_GT(combined, caps.texture_units) << "no unit beyond the fixed-function ones";
    // The highest combined unit is the furthest from any the fixed-function code touches.
    const GLenum high_unit = GL_TEXTURE0 + combined - 1;
    texture_2d tex;
    // Bound with plain GL and not enabled, so only a search of the units can find the texture
    // there.
    glActiveTextureARB(high_unit);
    glBindTexture(GL_TEXTURE_2D, tex.get_gl_name());
    glActiveTextureARB(GL_TEXTURE0);

    tex.set_filter(GL_NEAREST, GL_NEAREST);
    tex.set_wrap(GL_CLAMP_TO_EDGE);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(bound_2d(), 0);
    glActiveTextureARB(high_unit);
    GLint min_filter = 0, wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(min_filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTextureARB(GL_TEXTURE0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(PackColor, MasksEachComponentToEightBits) {
    // Components are packed alpha, red, green, blue from the top byte down, each masked to 8 bits:
    // 300 becomes 0x2C and -1 becomes 0xFF, giving 0xFF2CFF00.
    EXPECT_EQ(pack_color(300, -1, 0, 255), 0xFF2CFF00u);
    EXPECT_EQ(pack_color(0x12, 0x34, 0x56, 0x78), 0x78123456u);
}

// Heights are the low byte only; the other bytes are noise the map must ignore. Expected
// values worked by hand: a step of 0.2 at the border, 0.4 across a centre pixel.
TEST_F(TextureTest, NormalMapOfSmallRamps) {
    // Normals are packed as in pack_color: a flat map gives 0x7F in red and green and 0xFF in
    // blue, each output alpha is 0xFF, and so has_alpha() must read false afterwards.
    const struct {
        int w, h;
        std::vector<uint32_t> heights;
        std::vector<uint32_t> normals;
    } cases[] = {
        {1, 1, {0x12345678}, {0xFF7F7FFF}},
        {3, 1, {0x00ab1200, 0x7fcd3433, 0xff123466}, {0xFF667FFC, 0xFF507FF5, 0xFF667FFC}},
        {1, 3, {0xff000000, 0xff000033, 0xff000066}, {0xFF7F66FC, 0xFF7F50F5, 0xFF7F66FC}},
        {2,
         2,
         {0xff0000ff, 0xff0000ff, 0xff0000ff, 0xff0000ff},
         std::vector<uint32_t>(4, 0xFF7F7FFF)},
    };
    for (const auto &c : cases) {
        texture_2d tex;
        ASSERT_TRUE(tex.set_pixels(c.heights.data(), c.w, c.h));
        // A scale of 1.0 keeps the height steps as they are, which the hand-worked values assume.
        make_normal_map(&tex, 1.0f);
        const uint32_t *out = tex.get_pixels();
        ASSERT_NE(out, nullptr);
        EXPECT_THAT(std::vector<uint32_t>(out, out + c.w * c.h), ElementsAreArray(c.normals))
            << c.w << "x" << c.h;
        EXPECT_FALSE(tex.has_alpha());
    }
}

TEST_F(TextureTest, SavesAndLoadsBackThroughTheSearchPath) {
    texture_2d tex;
    const std::vector<uint32_t> pixels = {0xff112233, 0xff445566, 0xff778899, 0xffaabbcc};
    ASSERT_TRUE(tex.set_pixels(pixels.data(), 2, 2));
    // Saving is expected to refuse a name that is only an extension.
    ASSERT_TRUE(tex.save("texture_saved.png"));
    EXPECT_FALSE(tex.save(".cube"));

    texture_2d loaded;
    ASSERT_TRUE(loaded.load("texture_saved.png"));
    const uint32_t *back = loaded.get_pixels();
    EXPECT_THAT(std::vector<uint32_t>(back, back + 4), ElementsAreArray(pixels));
    // A missing file and an unknown generator name must both fail rather than leave a half-made
    // texture.
    EXPECT_FALSE(loaded.load("texture_missing.png"));
    EXPECT_FALSE(loaded.generate("noise"));
}

// A texture that never got storage (or whose upload was refused) has nothing to read,
// save or copy into, and must leave no GL error behind.
TEST_F(TextureTest, TextureWithoutStorageRefusesReadSaveAndCopy) {
    // A texture that was never uploaded reports -1 as its width and gives no pixels.
    texture_2d tex;
    EXPECT_EQ(tex.get_pixels(), nullptr);
    EXPECT_FALSE(tex.save("texture_empty.png"));
    // make_normal_map and copy_framebuffer have nothing to work on here; the test only needs them
    // to return without a GL error.
    make_normal_map(&tex, 1.0f);
    tex.copy_framebuffer();
    EXPECT_EQ(tex.get_xsz(), -1);

    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    uint32_t one = 0;
    // One pixel wider than GL_MAX_TEXTURE_SIZE and a width of zero are both refused, and neither
    // refusal may leave storage behind.
    EXPECT_FALSE(tex.set_pixels(&one, max_size + 1, 1));
    EXPECT_FALSE(tex.set_pixels(&one, 0, 1));
    EXPECT_EQ(tex.get_pixels(), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The driver's size limit holds where the driver takes the image as it is; the processor's
// mipmaps rescale a larger one to fit and need no refusal.
TEST_F(TextureTest, SizeLimitHoldsOnlyWhereTheDriverTakesTheImageAsItIs) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // Four rows: the processor's rescaling loses a picture of one row.
    const std::vector<uint32_t> wide((max_size + 1) * 4, 0xff204060);
    // Driver mipmaps are switched off so the processor does the rescaling; the value is put back
    // after the loop.
    const bool driver_mipmaps = caps.generate_mipmap;
    caps.generate_mipmap = false;
    const struct {
        bool mipmapping;
        bool uploaded;
    } cases[] = {{true, true}, {false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mipmapping);
        texture_2d tex;
        tex.set_mipmapping(c.mipmapping);
        EXPECT_EQ(tex.set_pixels(wide.data(), max_size + 1, 4), c.uploaded);
        if (c.uploaded) {
            int w = 0, h = 0;
            const uint32_t *back = tex.get_pixels(&w, &h);
            ASSERT_NE(back, nullptr);
            EXPECT_LE(w, max_size);
            // The middle pixel of the driver's buffer must keep the uploaded colour after the
            // rescale.
            EXPECT_EQ(back[w * h / 2], 0xff204060u);
        }
    }
    caps.generate_mipmap = driver_mipmaps;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Without driver mipmaps the processor builds them and rescales a 3 x 5 picture to powers
// of two: reading back must use the driver's size, not the one uploaded.
TEST_F(TextureTest, ReadBackAfterSoftwareMipmapsUsesTheDriversSize) {
    bool driver_mipmaps = caps.generate_mipmap;
    caps.generate_mipmap = false;
    texture_2d tex;
    std::vector<uint32_t> pixels(15, 0xff808080);
    ASSERT_TRUE(tex.set_pixels(pixels.data(), 3, 5));
    // Only the upload needed software mipmaps, so the caps are put back at once.
    caps.generate_mipmap = driver_mipmaps;

    GLint real_w = 0, real_h = 0;
    glBindTexture(GL_TEXTURE_2D, tex.get_gl_name());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &real_w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &real_h);
    glBindTexture(GL_TEXTURE_2D, 0);
    // If the driver kept 3 x 5, read-back would agree with either size and the test could show
    // nothing.
    ASSERT_NE(real_w * real_h, 15) << "the driver kept the size; nothing to show";

    int w = 0, h = 0;
    const uint32_t *back = tex.get_pixels(&w, &h);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, real_w);
    EXPECT_EQ(h, real_h);
    // The last pixel exists only if the buffer was sized from the driver's width and height.
    EXPECT_EQ(back[w * h - 1], 0xff808080u);
    ASSERT_TRUE(tex.save("texture_rescaled.png"));
    image img;
    ASSERT_TRUE(img.load("texture_rescaled.png"));
    // Saving also has to use the driver's size, so the saved image is as wide as the driver's
    // level 0.
    EXPECT_EQ(img.width, real_w);
}

}  // namespace
