/*
 * Loads fonts through FreeType into glyph atlases that become GL textures, and draws strings as
 * batches of textured quads, using module-level state for the current font, cursor, size, colour
 * and mode. create_font reads the viewport, then build_font_atlas and fill_atlas measure the
 * glyphs, place them with place_glyphs and copy each one in with blit_font_glyph, before the atlas
 * is uploaded with mipmaps and stored in a slot. Glyph quads from draw_text_glyphs must fall
 * between begin_text and end_text, which open and close the GL_QUADS batch; print_text brackets
 * one string itself, and print_text_lines brackets all its lines at once. FreeType starts on first
 * use and is released at exit.
 */
#include "src/draw/text.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Indexed by font id; slot 0 is never filled, so id 0 can mean failure.
Font *fonts[MAX_FONTS];
FT_Library ft_library;
// May be null; drawing then draws nothing and measuring returns 0.
Font *current_font;

int text_mode = TEXT_OVERLAY;
Vector2 text_pos;
float text_size = 1.0f;
Vector4 text_color(0, 0, 0, 0);

// What begin_text pushed, so that end_text pops exactly that: nothing when there was no font
// to draw with, and the matrices of the mode in force at the begin.
bool text_begun;
// Kept so that a set_text_mode call between begin_text and end_text cannot unbalance the matrix
// pops.
int begun_mode;

// FreeType's 26.6 fixed point in whole pixels, the fraction cut toward zero.
int pixels_of(FT_Pos value) {
    // E.g. 832 gives 13, and -100 gives -1, not -2.
    return static_cast<int>(value / 64);
}

// Can be called any number of times; the exit handler is registered only on the first success, so
// it is registered once.
bool start_freetype() {
    if (ft_library) {
        return true;
    }
    if (FT_Init_FreeType(&ft_library) != 0) {
        // Leaves the handle null, so a later call tries again.
        ft_library = nullptr;
        fprintf(stderr, "failed to initialize freetype\n");
        return false;
    }
    atexit(done_freetype);
    return true;
}

bool printable(unsigned char c) {
    return c >= 32 && c < 127;
}

// The glyph a byte is drawn with: its own when printable, else the space.
const Glyph &drawn_glyph(const Font &font, unsigned char c) {
    // Control codes use the space glyph, and so do bytes 128..255, which would otherwise index
    // past the 128 glyphs.
    return font.glyphs[printable(c) ? c : ' '];
}

// Rasterises every glyph of an open face into a new atlas; the caller releases the face.
bool fill_atlas(FT_Face face, const char *path, int size, int vw, int vh, Font *font,
                FontAtlas *atlas) {
    // Sizes below 1 are refused before FreeType sees them.
    if (size < 1 || FT_Set_Pixel_Sizes(face, 0, size) != 0) {
        fprintf(stderr, "failed to load font: %s\n", path);
        return false;
    }

    // Measuring: the row height, and a refusal before any glyph of an absurd size is
    // rendered.
    int row_height = 0;
    // FT_LOAD_DEFAULT loads the metrics without rendering; codes that fail to load are skipped in
    // every pass.
    for (int c = 0; c < FONT_GLYPHS; ++c) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) {
            continue;
        }
        const FT_Glyph_Metrics &m = face->glyph->metrics;
        row_height = std::max(row_height, pixels_of(m.height));
        if (pixels_of(m.width) > FONT_ATLAS_MAX_SIDE || row_height > FONT_ATLAS_MAX_SIDE) {
            fprintf(stderr, "font too large for its glyph atlas: %s at %d pixels\n", path, size);
            return false;
        }
    }

    // Placing: the glyphs' values come from the rendered metrics; the atlas is sized only
    // once every glyph has its place.
    GlyphPlacement placement;
    FT_Pos line_advance = 0;
    for (int c = 0; c < FONT_GLYPHS; ++c) {
        Glyph &g = font->glyphs[c];
        // Reset first, so a code that fails to load keeps zero size, zero advance and, after the
        // scaling below, zero atlas values.
        g = Glyph{};
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) {
            continue;  // stays empty
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Glyph_Metrics &m = slot->metrics;
        const int w = pixels_of(m.width);
        const int h = pixels_of(m.height);
        // The cell takes the larger of the metric size and the rendered bitmap, so the bitmap
        // copied later fits its cell.
        placement.width[c] = std::max(w, static_cast<int>(slot->bitmap.width));
        placement.height[c] = std::max(h, static_cast<int>(slot->bitmap.rows));
        // Screen values are pixels over viewport size, e.g. a 12-pixel advance on an 800-wide
        // viewport gives 0.015.
        g.x_offset = static_cast<float>(pixels_of(m.horiBearingX)) / vw;
        // Negated because y grows downwards, and the bearing puts the glyph top above the
        // baseline.
        g.y_offset = static_cast<float>(-pixels_of(m.horiBearingY)) / vh;
        g.width = static_cast<float>(w) / vw;
        g.height = static_cast<float>(h) / vh;
        g.advance = static_cast<float>(pixels_of(m.horiAdvance)) / vw;
        g.du = static_cast<float>(w);  // in pixels until the atlas size is known
        g.dv = static_cast<float>(h);
        // The line advance is the last loaded glyph's vertical advance.
        line_advance = m.vertAdvance;
    }
    // The measured row height is a minimum; place_glyphs raises it to the tallest cell.
    place_glyphs(&placement, row_height);
    // place_glyphs leaves sides above the limit unrounded, so they are caught here.
    if (placement.atlas_width > FONT_ATLAS_MAX_SIDE ||
        placement.atlas_height > FONT_ATLAS_MAX_SIDE) {
        fprintf(stderr, "font too large for its glyph atlas: %s at %d pixels\n", path, size);
        return false;
    }

    const int aw = placement.atlas_width;
    const int ah = placement.atlas_height;
    // The trailing () zero-fills, so pixels outside every glyph are transparent; the size_t
    // product avoids int overflow, and nothrow makes failure return null.
    uint32_t *pixels = new (std::nothrow) uint32_t[static_cast<size_t>(aw) * ah]();
    if (!pixels) {
        perror("malloc failed");
        return false;
    }
    for (int c = 0; c < FONT_GLYPHS; ++c) {
        Glyph &g = font->glyphs[c];
        g.u = static_cast<float>(placement.x[c]) / aw;
        g.v = static_cast<float>(placement.y[c]) / ah;
        g.du /= aw;
        g.dv /= ah;
        // Rendered again because the face's slot holds only the last loaded glyph.
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0) {
            blit_font_glyph(font, placement.x[c], placement.y[c], face->glyph, pixels, aw, ah);
        }
    }

    // Type 1 faces report no vertical advance: a line is then the face's own line height.
    if (pixels_of(line_advance) == 0) {
        line_advance = face->size->metrics.height;
    }
    font->scale = 1.0f;
    font->line_advance = static_cast<float>(pixels_of(line_advance)) / vh;
    atlas->pixels = pixels;
    atlas->width = aw;
    atlas->height = ah;
    return true;
}

}  // namespace

// Once opened, the face is released on both the success and the failure path.
bool build_font_atlas(const char *path, int size, int vw, int vh, Font *font, FontAtlas *atlas) {
    if (!start_freetype()) {
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(ft_library, path, 0, &face) != 0) {
        fprintf(stderr, "failed to load font: %s\n", path);
        return false;
    }
    const bool ok = fill_atlas(face, path, size, vw, vh, font, atlas);
    FT_Done_Face(face);
    return ok;
}

// The row height becomes the tallest cell, and the atlas width is at least FONT_ATLAS_WIDTH or the
// widest glyph, so every glyph fits in a row.
void place_glyphs(GlyphPlacement *placement, int row_height) {
    int widest = 0;
    for (int c = 0; c < FONT_GLYPHS; ++c) {
        widest = std::max(widest, placement->width[c]);
        row_height = std::max(row_height, placement->height[c]);
    }
    const int atlas_width = widest > FONT_ATLAS_WIDTH ? widest : FONT_ATLAS_WIDTH;
    int pen_x = 0, pen_y = 0;
    // Starts at 1, so a font with only empty glyphs still gets a 1-pixel-tall atlas: next_pow2(1)
    // is 1.
    int bottom = 1;
    for (int c = 0; c < FONT_GLYPHS; ++c) {
        const int w = placement->width[c];
        // Written as pen_x > width - w to avoid adding: at width 1024, pen_x 1010 and w 20 give
        // 1010 > 1004, so the glyph starts a new row.
        if (pen_x > atlas_width - w) {
            pen_x = 0;
            pen_y += row_height;
        }
        placement->x[c] = pen_x;
        placement->y[c] = pen_y;
        bottom = std::max(bottom, pen_y + placement->height[c]);
        pen_x += w;
    }
    // Only sides within the limit are rounded, e.g. a bottom of 300 becomes 512.
    auto rounded = [](int side) { return side > FONT_ATLAS_MAX_SIDE ? side : next_pow2(side); };
    placement->atlas_width = rounded(atlas_width);
    placement->atlas_height = rounded(bottom);
}

void blit_font_glyph(Font * /*font*/, int x, int y, const FT_GlyphSlotRec_ *slot, uint32_t *pixels,
                     int atlas_width, int atlas_height) {
    const FT_Bitmap &bitmap = slot->bitmap;
    // Only 8-bit grey bitmaps are copied; any other kind leaves the glyph's cell transparent.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        fprintf(stderr, "blit_font_glyph: unsupported pixel mode: %d\n", bitmap.pixel_mode);
        return;
    }
    for (int r = 0; r < static_cast<int>(bitmap.rows); ++r) {
        const int ay = y + r;
        if (ay < 0 || ay >= atlas_height) {
            continue;
        }
        // Row r of the bitmap starts r * pitch bytes into the buffer; the product is signed.
        const unsigned char *row = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
        for (int c = 0; c < static_cast<int>(bitmap.width); ++c) {
            const int ax = x + c;
            if (ax < 0 || ax >= atlas_width) {
                continue;
            }
            // Coverage goes into the top byte over white, e.g. 0x80 gives 0x80ffffff.
            pixels[static_cast<size_t>(ay) * atlas_width + ax] =
                static_cast<uint32_t>(row[c]) << 24 | 0xffffff;
        }
    }
}

int create_font(const char *path, int size) {
    // Read before building, because glyph sizes are stored as fractions of this viewport.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLfloat max_anisotropy = 0;
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    // The limit is read only when the extension is listed; otherwise it stays 0 and the texture
    // parameter below is skipped.
    if (extensions && strstr(extensions, "EXT_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_anisotropy);
    }

    if (!start_freetype()) {
        return 0;
    }
    // Searches from the highest slot down; reaching 0 means slots 1..127 are all taken.
    int slot = MAX_FONTS - 1;
    while (slot > 0 && fonts[slot]) {
        --slot;
    }
    if (slot == 0) {
        fprintf(stderr, "too many fonts loaded\n");
        return 0;
    }
    Font *font = new (std::nothrow) Font;
    if (!font) {
        perror("malloc failed");
        return 0;
    }
    FontAtlas atlas;
    if (!build_font_atlas(path, size, viewport[2], viewport[3], font, &atlas)) {
        delete font;
        return 0;
    }

    glGenTextures(1, &font->tex);
    glBindTexture(GL_TEXTURE_2D, font->tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (max_anisotropy > 0) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, max_anisotropy);
    }
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, atlas.width, atlas.height, GL_BGRA, GL_UNSIGNED_BYTE,
                      atlas.pixels);
    // The pixels are freed right after the upload, which copies them into the texture.
    delete[] atlas.pixels;

    fonts[slot] = font;
    current_font = font;
    return slot;
}

void delete_font(int id) {
    if (id < 1 || id >= MAX_FONTS) {
        return;
    }
    // Cleared so that drawing cannot go on with the freed font.
    if (fonts[id] == current_font) {
        current_font = nullptr;
    }
    delete fonts[id];
    fonts[id] = nullptr;
}

int use_font(int id) {
    if (id < 1 || id >= MAX_FONTS || !fonts[id]) {
        return 0;
    }
    current_font = fonts[id];
    return id;
}

void set_text_mode(int mode) {
    text_mode = mode;
}

int get_text_mode() {
    return text_mode;
}

void set_text_pos(float x, float y) {
    text_pos = Vector2(x, y);
}

Vector2 get_text_pos() {
    return text_pos;
}

void text_newline(int n) {
    if (current_font) {
        // Positive n moves down the screen because y grows downwards.
        text_pos.y += n * current_font->line_advance;
    }
}

void text_home() {
    text_pos.x = 0;
}

void set_text_size(float size) {
    text_size = size;
}

float get_text_size() {
    return text_size;
}

void set_text_color(float r, float g, float b, float a) {
    text_color = Vector4(r, g, b, a);
}

void get_text_color(Vector4 *color) {
    *color = text_color;
}

float print_text(const char *text) {
    return draw_text_glyphs(text, true);
}

void print_text_lines(const char *const *lines, int n) {
    if (!current_font) {
        return;
    }
    begin_text();
    // text_home sends each following line back to x 0.
    for (int i = 0; i < n; ++i) {
        draw_text_glyphs(lines[i], false);
        text_newline(1);
        text_home();
    }
    end_text();
}

// Codes below 128, control codes included, are measured with their own glyph; higher bytes are
// measured with the space.
float text_width(const char *text) {
    if (!current_font) {
        return 0;
    }
    const float k = current_font->scale * text_size;
    float width = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        width += current_font->glyphs[*p < FONT_GLYPHS ? *p : ' '].advance * k;
    }
    return width;
}

// Returns the greatest y_offset + height over the printable glyphs, the depth of the lowest glyph
// edge below the cursor line; e.g. a 14-pixel-tall glyph with bearing 10 on a 600-high viewport
// gives 4/600.
float text_height() {
    if (!current_font) {
        return 0;
    }
    float height = 0;
    bool first = true;
    for (unsigned char c = 0; c < FONT_GLYPHS; ++c) {
        if (!printable(c)) {
            continue;
        }
        const Glyph &g = current_font->glyphs[c];
        if (first || g.y_offset + g.height > height) {
            height = g.y_offset + g.height;
            first = false;
        }
    }
    return height;
}

float text_line_advance() {
    return current_font ? current_font->line_advance : 0;
}

float draw_text_glyphs(const char *text, bool begin_end) {
    if (!current_font) {
        return 0;
    }
    // With false, the caller's begin_text must already have opened the batch.
    if (begin_end) {
        begin_text();
    }
    const float start_x = text_pos.x;
    const float k = current_font->scale * text_size;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        const Glyph &g = drawn_glyph(*current_font, *p);
        const float x0 = g.x_offset * k + text_pos.x;
        const float y0 = g.y_offset * k + text_pos.y;
        const float x1 = x0 + g.width * k;
        const float y1 = y0 + g.height * k;
        // Screen units 0..1 map to clip -1..1 with y flipped, e.g. x 0.25 gives -0.5 and y 0.25
        // gives 0.5.
        const float clip_x0 = 2 * x0 - 1, clip_x1 = 2 * x1 - 1;
        const float clip_y0 = 1 - 2 * y0, clip_y1 = 1 - 2 * y1;
        // The atlas's top row is at v, so the quad's lower edge, clip_y1, takes v + dv.
        glTexCoord2f(g.u, g.v + g.dv);
        glVertex2f(clip_x0, clip_y1);
        glTexCoord2f(g.u + g.du, g.v + g.dv);
        glVertex2f(clip_x1, clip_y1);
        glTexCoord2f(g.u + g.du, g.v);
        glVertex2f(clip_x1, clip_y0);
        glTexCoord2f(g.u, g.v);
        glVertex2f(clip_x0, clip_y0);
        text_pos.x += g.advance * k;
    }
    if (begin_end) {
        end_text();
    }
    // The width drawn is how far the cursor moved.
    return text_pos.x - start_x;
}

void begin_text() {
    // A second begin does nothing, so end_text pops only once.
    if (!current_font || text_begun) {
        return;
    }
    text_begun = true;
    begun_mode = text_mode;
    // Overlay mode clears projection and model-view so the quads are in clip space; in-scene mode
    // keeps the caller's transforms.
    if (begun_mode == TEXT_OVERLAY) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    // GL_ENABLE_BIT covers the enables changed below but not the blend function, which stays set
    // after end_text.
    glPushAttrib(GL_ENABLE_BIT);
    if (begun_mode == TEXT_OVERLAY) {
        // The quads lie at half depth: scene drawn right before the eye is nearer than that.
        glDisable(GL_DEPTH_TEST);
    }
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, current_font->tex);
    glBegin(GL_QUADS);
    // The colour is set once, so every quad in the batch uses it.
    glColor4f(text_color.x, text_color.y, text_color.z, text_color.w);
}

void end_text() {
    if (!text_begun) {
        return;
    }
    text_begun = false;
    // glEnd comes first because matrix and attribute calls are not allowed inside glBegin/glEnd.
    glEnd();
    glPopAttrib();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    if (begun_mode == TEXT_OVERLAY) {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
    }
}

void done_freetype() {
    if (ft_library) {
        FT_Done_FreeType(ft_library);
        ft_library = nullptr;
    }
}

// E.g. 300 halves nine times to about 0.59, so next_pow2(300) is 512; 1024 halves ten times to
// exactly 1, giving 1024.
float ceil_log2(float x) {
    // A float halves to at most 1 within 128 steps unless it is infinite.
    float halvings = 0;
    while (x > 1.0f && halvings < 128) {
        x /= 2;
        ++halvings;
    }
    return halvings;
}

int next_pow2(int n) {
    // For n up to 2^30 the shift is at most 30.
    return 1 << static_cast<int>(ceil_log2(static_cast<float>(n)));
}
