// The texture cache: one object per name, the kind chosen by type or name, failures not
// cached, and saving that stays inside the working directory.
#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "morva/src/texture/texture.h"
#include "morva/src/texture/texture_cache.h"
#include "morva/src/texture/texture_cube.h"
#include "tests/morva_library/library_env.h"

using namespace morva;
using testenv::log_text;
using testenv::write_image;

namespace {

class CacheTest : public testenv::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        write_image("cache_tile.png", 2, 2, std::vector<uint32_t>(4, 0xff204060));
        write_image("cache_sky.cube.png", 6, 8, std::vector<uint32_t>(48, 0xff604020));
    }
};

TEST_F(CacheTest, SameNameGivesTheSameObjectWhateverTheType) {
    texture *tile = get_texture("cache_tile.png", 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_NE(dynamic_cast<texture_2d *>(tile), nullptr);
    EXPECT_EQ(log_text(), "loading texture: cache_tile.png\n");
    EXPECT_EQ(get_texture("cache_tile.png", GL_TEXTURE_CUBE_MAP), tile);
    EXPECT_EQ(texture_cache.at("cache_tile.png"), tile);

    // ".cube" anywhere in the name makes a cube map; the type, when given, decides.
    texture *sky = get_texture("cache_sky.cube.png", 0);
    ASSERT_NE(sky, nullptr);
    EXPECT_NE(dynamic_cast<texture_cube *>(sky), nullptr);
    EXPECT_EQ(get_texture("cache_sky.cube.png", GL_TEXTURE_2D), sky);
    ASSERT_EQ(symlink("cache_sky.cube.png", "cache_tile2.png"), 0);
    texture *as_cube = get_texture("cache_tile2.png", GL_TEXTURE_CUBE_MAP);
    EXPECT_NE(dynamic_cast<texture_cube *>(as_cube), nullptr);
}

TEST_F(CacheTest, FailuresAreNotCachedAndRetried) {
    EXPECT_EQ(get_texture("cache_late.png", 0), nullptr);
    EXPECT_EQ(texture_cache.count("cache_late.png"), 0u);
    write_image("cache_late.png", 1, 1, {0xff000000});
    EXPECT_NE(get_texture("cache_late.png", 0), nullptr);
    EXPECT_EQ(log_text(), "loading texture: cache_late.png\nloading texture: cache_late.png\n");

    testenv::clear_log();
    EXPECT_EQ(get_texture("texgen:checker 8", 0), nullptr);
    EXPECT_EQ(log_text(), "generating texture: checker 8\n");
    EXPECT_EQ(texture_cache.count("texgen:checker 8"), 0u);
}

// Names come from model files; a save must not climb out of the working directory (here a
// folder inside the test's own).
TEST_F(CacheTest, SaveTexturesWritesOnlyInsideTheWorkingDirectory) {
    ASSERT_EQ(mkdir("inner", 0755), 0);
    ASSERT_EQ(chdir("inner"), 0);
    auto *inside = new texture_2d;
    auto *outside = new texture_2d;
    ASSERT_TRUE(inside->set_pixels(std::vector<uint32_t>(4, 0xff0000ff).data(), 2, 2));
    ASSERT_TRUE(outside->set_pixels(std::vector<uint32_t>(4, 0xff0000ff).data(), 2, 2));
    ASSERT_TRUE(add_texture("cache_saved.png", inside));
    ASSERT_TRUE(add_texture("sub/../../cache_escaped.png", outside));
    ASSERT_TRUE(add_texture("cache_null.png", nullptr));

    EXPECT_TRUE(save_textures());
    EXPECT_EQ(access("cache_saved.png", F_OK), 0);
    EXPECT_NE(access("../cache_escaped.png", F_OK), 0);
    EXPECT_THAT(log_text(), testing::HasSubstr("not saving texture outside the working directory: "
                                               "sub/../../cache_escaped.png\n"));
    ASSERT_EQ(chdir(".."), 0);
}

}  // namespace
