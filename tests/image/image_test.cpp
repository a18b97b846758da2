// The library's image record: the suffix table, loading through the search path, and the
// pixel array's ownership.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "morva/src/base/datapath.h"
#include "morva/src/texture/image.h"
#include "platform/image/image_kit.h"
#include "tests/image/test_files.h"

namespace {

using morva::image;

// Each case works in a folder of its own, which is the search path.
class Image : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        dir = current_test_name();
        mkdir(dir.c_str(), 0755);
        morva::set_path(dir.c_str());
    }
    std::string in_dir(const char *name) const { return dir + "/" + name; }
    std::string first_bytes(const std::string &path, size_t n) const {
        std::vector<uint8_t> bytes = read_file(path);
        return std::string(bytes.begin(), bytes.begin() + std::min(n, bytes.size()));
    }
};

TEST(ImageSuffix, TableIsSearchedInOrderAndCaseSensitive) {
    const struct {
        const char *name;
        int format;
    } cases[] = {
        {"a.png", 1},
        {"a.jpg", 2},
        {"a.jpeg", 2},
        {"a.tga", 3},
        {"dir/a.ppm", 4},
        {"a.rgbe", 5},
        {"a.PNG", 0},
        {"a.png.bak", 0},
        {"a", 0},
        {"a.hdr", 0},
        // The first occurrence of ".png" does not end the name: no row matches.
        {"a.png.png", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(morva::image_format_from_suffix(c.name), c.format) << c.name;
    }
}

TEST_F(Image, FreshImageIsEmpty) {
    image img;
    EXPECT_EQ(img.width, -1);
    EXPECT_EQ(img.height, -1);
    EXPECT_EQ(img.pixels, nullptr);
}

// 2 x 3, saved by suffix and loaded back through the search path: the top row comes first.
TEST_F(Image, SaveBySuffixThenLoadThroughSearchPath) {
    const uint32_t picture[6] = {0xff010203, 0x80040506, 0xff070809,
                                 0xff0a0b0c, 0x100d0e0f, 0xff101112};
    image img(2, 3, picture);
    ASSERT_TRUE(img.save(in_dir("pic.png").c_str(), morva::FORMAT_BY_SUFFIX));
    ASSERT_TRUE(img.save(in_dir("pic.tga").c_str(), morva::FORMAT_BY_SUFFIX));
    for (const char *name : {"pic.png", "pic.tga"}) {
        SCOPED_TRACE(name);
        image loaded;
        ASSERT_TRUE(loaded.load(name));
        EXPECT_EQ(loaded.width, 2);
        EXPECT_EQ(loaded.height, 3);
        EXPECT_EQ(std::vector<uint32_t>(loaded.pixels, loaded.pixels + 6),
                  std::vector<uint32_t>(picture, picture + 6));
    }
}

// With format 5 the suffix table decides; its 0 leaves the choice to the kit, which reads
// the last suffix in any case; any other format is passed as it is.
TEST_F(Image, SaveFormatChoice) {
    const uint32_t picture[1] = {0xff336699};
    image img(1, 1, picture);
    ASSERT_TRUE(img.save(in_dir("upper.PNG").c_str(), morva::FORMAT_BY_SUFFIX));
    EXPECT_EQ(first_bytes(in_dir("upper.PNG"), 4), "\x89PNG");
    ASSERT_TRUE(img.save(in_dir("named.png").c_str(), 4));
    EXPECT_EQ(first_bytes(in_dir("named.png"), 2), "P6");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(img.save(in_dir("a.png.bak").c_str(), morva::FORMAT_BY_SUFFIX));
    EXPECT_FALSE(img.save(in_dir("x.tga").c_str(), 6));
    image empty;
    EXPECT_FALSE(empty.save(in_dir("empty.png").c_str(), morva::FORMAT_BY_SUFFIX));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(Image, LoadOfSameSizeReusesArray) {
    const uint32_t first[4] = {1, 2, 3, 4}, second[4] = {0xff000000, 0xffffffff, 0, 0x80808080};
    ASSERT_EQ(imgkit::save_image(in_dir("b.tga").c_str(), second, 2, 2, 3), 0);
    image img(2, 2, first);
    uint32_t *array = img.pixels;
    ASSERT_TRUE(img.load("b.tga"));
    EXPECT_EQ(img.pixels, array);
    EXPECT_EQ(std::vector<uint32_t>(img.pixels, img.pixels + 4),
              std::vector<uint32_t>(second, second + 4));
}

TEST_F(Image, FailedLoadKeepsPicture) {
    const uint32_t picture[2] = {7, 8};
    image img(2, 1, picture);
    FILE *f = fopen(in_dir("junk.png").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("not a picture", f);
    fclose(f);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(img.load("junk.png"));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    // Missing: false, and nothing said.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(img.load("missing.png"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.pixels[1], 8u);
}

TEST_F(Image, SetPixels) {
    const uint32_t picture[6] = {1, 2, 3, 4, 5, 6};
    image img;
    ASSERT_TRUE(img.set_pixels(picture, 3, 2));
    uint32_t *array = img.pixels;
    // Same size, no source: nothing changes.
    ASSERT_TRUE(img.set_pixels(nullptr, 3, 2));
    EXPECT_EQ(img.pixels, array);
    EXPECT_EQ(img.pixels[5], 6u);
    // Sizes refused before allocating; the picture stays.
    for (auto [w, h] : {std::pair{0, 2}, {-1, -1}, {3, -2}, {65536, 65536}}) {
        EXPECT_FALSE(img.set_pixels(picture, w, h)) << w << "x" << h;
        EXPECT_EQ(img.width, 3);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(img.pixels, array);
    }
    // A fresh image asked for its own empty size gets nothing copied into a null array.
    image fresh;
    EXPECT_FALSE(fresh.set_pixels(picture, -1, -1));
    EXPECT_FALSE(fresh.generate("checker"));
}

}  // namespace
