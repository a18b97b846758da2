// Glyph atlases without GL: where the glyphs go and how tall the atlas gets, a real Type 1
// font rasterised into one, and the refusals that must not keep the font file mapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "src/draw/text.h"

namespace {

TEST(NextPow2, IsTheSmallestPowerOfTwoNotBelow) {
    const int cases[][2] = {{-5, 1}, {0, 1},       {1, 1},       {2, 2},
                            {3, 4},  {1000, 1024}, {1024, 1024}, {1025, 2048}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(next_pow2(c[0]), c[1]);
    }
}

bool power_of_two(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// Every glyph inside the atlas and no two glyphs sharing a pixel.
void expect_disjoint_inside(const GlyphPlacement &p) {
    EXPECT_TRUE(power_of_two(p.atlas_width)) << p.atlas_width;
    EXPECT_TRUE(power_of_two(p.atlas_height)) << p.atlas_height;
    for (int a = 0; a < FONT_GLYPHS; ++a) {
        EXPECT_GE(p.x[a], 0);
        EXPECT_GE(p.y[a], 0);
        EXPECT_LE(p.x[a] + p.width[a], p.atlas_width) << "glyph " << a;
        EXPECT_LE(p.y[a] + p.height[a], p.atlas_height) << "glyph " << a;
        for (int b = a + 1; b < FONT_GLYPHS; ++b) {
            const bool apart = p.x[a] + p.width[a] <= p.x[b] || p.x[b] + p.width[b] <= p.x[a] ||
                               p.y[a] + p.height[a] <= p.y[b] || p.y[b] + p.height[b] <= p.y[a];
            EXPECT_TRUE(apart || p.width[a] == 0 || p.width[b] == 0 || p.height[a] == 0 ||
                        p.height[b] == 0)
                << "glyphs " << a << " and " << b << " overlap";
        }
    }
}

TEST(PlaceGlyphs, RowsWrapAndTheAtlasHoldsEveryGlyph) {
    struct Case {
        const char *name;
        int width, height;  // of every glyph
        int odd_glyph, odd_width, odd_height;
        int row_height;
        int atlas_width, atlas_height;
    } cases[] = {
        // Ten glyphs a row, thirteen rows of 30: the last row ends at 380.
        {"ten per row", 100, 20, 0, 100, 20, 30, 1024, 512},
        // A glyph taller than the measured rows makes every row that tall.
        {"tall glyph", 100, 20, 70, 100, 90, 30, 1024, 2048},
        // A glyph wider than the atlas widens it.
        {"wide glyph", 10, 10, 65, 1500, 10, 10, 2048, 32},
        // Nothing to place: still a valid 1-pixel-high atlas.
        {"empty", 0, 0, 0, 0, 0, 0, 1024, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GlyphPlacement p;
        for (int i = 0; i < FONT_GLYPHS; ++i) {
            p.width[i] = c.width;
            p.height[i] = c.height;
        }
        p.width[c.odd_glyph] = c.odd_width;
        p.height[c.odd_glyph] = c.odd_height;
        place_glyphs(&p, c.row_height);
        EXPECT_EQ(p.atlas_width, c.atlas_width);
        EXPECT_EQ(p.atlas_height, c.atlas_height);
        expect_disjoint_inside(p);
    }
}

constexpr int VIEW_W = 800, VIEW_H = 600;

class GlyphAtlasTest : public testing::Test {
protected:
    void TearDown() override { delete[] atlas.pixels; }

    Font font;
    FontAtlas atlas;
};

// Checks one rasterised atlas: every glyph inside it and inked where printable, nothing
// outside the glyphs, and no more rows than the glyphs need rounded up to a power of two.
void expect_glyphs_inside(const Font &font, const FontAtlas &atlas) {
    EXPECT_EQ(atlas.width, FONT_ATLAS_WIDTH);
    std::vector<bool> covered(static_cast<size_t>(atlas.width) * atlas.height);
    int bottom = 0;
    for (int c = 0; c < FONT_GLYPHS; ++c) {
        SCOPED_TRACE(c);
        const Glyph &g = font.glyphs[c];
        const int x0 = static_cast<int>(g.u * atlas.width + 0.5f);
        const int y0 = static_cast<int>(g.v * atlas.height + 0.5f);
        const int w = static_cast<int>(g.du * atlas.width + 0.5f);
        const int h = static_cast<int>(g.dv * atlas.height + 0.5f);
        ASSERT_LE(x0 + w, atlas.width);
        ASSERT_LE(y0 + h, atlas.height);
        bottom = std::max(bottom, y0 + h);
        // Screen and atlas sizes are the same pixels over different wholes.
        EXPECT_FLOAT_EQ(g.width, static_cast<float>(w) / VIEW_W);
        EXPECT_FLOAT_EQ(g.height, static_cast<float>(h) / VIEW_H);
        int ink = 0;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                covered[static_cast<size_t>(y) * atlas.width + x] = true;
                ink += (atlas.pixels[static_cast<size_t>(y) * atlas.width + x] >> 24) != 0;
            }
        }
        if (c > ' ' && c < 127) {
            EXPECT_GT(ink, 0) << "printable glyph without coverage";
        }
    }
    EXPECT_LT(atlas.height, 2 * bottom);
    for (size_t i = 0; i < covered.size(); ++i) {
        if (!covered[i]) {
            ASSERT_EQ(atlas.pixels[i], 0u) << "pixel " << i << " outside every glyph";
        } else if (atlas.pixels[i] != 0) {
            ASSERT_EQ(atlas.pixels[i] & 0xffffff, 0xffffffu);
        }
    }
}

TEST_F(GlyphAtlasTest, EveryGlyphOfAType1FontLiesInsideItsAtlas) {
    // The face's bounding box, in font units, would size every one of these atlases alike;
    // the larger sizes need more rows than that.
    for (int size : {16, 32, 64}) {
        SCOPED_TRACE(size);
        Font sized;
        FontAtlas sized_atlas;
        ASSERT_TRUE(build_font_atlas(TEST_FONT, size, VIEW_W, VIEW_H, &sized, &sized_atlas))
            << TEST_FONT;
        expect_glyphs_inside(sized, sized_atlas);
        delete[] sized_atlas.pixels;
    }

    ASSERT_TRUE(build_font_atlas(TEST_FONT, 32, VIEW_W, VIEW_H, &font, &atlas)) << TEST_FONT;
    // Glyphs above the base line start above it; 'M' is taller than 'x' and wider than 'i'.
    EXPECT_LT(font.glyphs['M'].y_offset, font.glyphs['x'].y_offset);
    EXPECT_GT(font.glyphs['M'].advance, font.glyphs['i'].advance);
    EXPECT_FLOAT_EQ(font.scale, 1.0f);
}

TEST_F(GlyphAtlasTest, AType1FontWithoutVerticalAdvanceKeepsTheFaceLineHeight) {
    ASSERT_TRUE(build_font_atlas(TEST_FONT, 32, VIEW_W, VIEW_H, &font, &atlas)) << TEST_FONT;
    // A line of a 32-pixel face is somewhat more than 32 pixels.
    EXPECT_GE(font.line_advance * VIEW_H, 32.0f);
    EXPECT_LE(font.line_advance * VIEW_H, 32.0f * 1.6f);
}

// How many of the process's mappings name this file: the face keeps its font file mapped
// until it is released.
int mappings_of(const std::string &path) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        count += line.find(path) != std::string::npos;
    }
    return count;
}

TEST_F(GlyphAtlasTest, RefusedFontsSayWhyAndReleaseTheirFace) {
    std::ofstream("not_a_font.pfb") << "just some text\n";
    struct Case {
        const char *path;
        int size;
        const char *message;
    } cases[] = {
        {"missing.pfb", 32, "failed to load font: missing.pfb\n"},
        {"not_a_font.pfb", 32, "failed to load font: not_a_font.pfb\n"},
        {TEST_FONT, 0, "failed to load font: "},
        // Far beyond any atlas: refused before a glyph is rendered or an atlas allocated.
        {TEST_FONT, 60000, "font too large for its glyph atlas: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " at " + std::to_string(c.size));
        const int mapped = mappings_of(c.path);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(build_font_atlas(c.path, c.size, VIEW_W, VIEW_H, &font, &atlas));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        EXPECT_EQ(atlas.pixels, nullptr);
        EXPECT_EQ(mappings_of(c.path), mapped) << "the face was not released";
    }
}

}  // namespace
