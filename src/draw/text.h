// Text as textured quads: each font's first 128 character codes are rasterised once into one
// glyph atlas, and a string is drawn with one bind and one batch of quads, either over the
// picture (overlay mode) or in the x-y plane of the current model-view transform.
//
// Module state, main thread only (the one that owns the GL context): up to 127 fonts, each
// known by its slot 1..127, and the current font, colour, size, mode and cursor. Screen units
// are fractions of the viewport as it was when the font was made, y growing downwards.
#ifndef SRC_DRAW_TEXT_H_
#define SRC_DRAW_TEXT_H_

#include <cstdint>

#include "math/vector.h"

struct FT_GlyphSlotRec_;

constexpr int FONT_GLYPHS = 128;  // character codes 0..127
constexpr int MAX_FONTS = 128;    // slot 0 is never used
constexpr int FONT_ATLAS_WIDTH = 1024;
// No atlas side beyond this: a larger pixel size is refused instead of allocated.
constexpr int FONT_ATLAS_MAX_SIDE = 8192;

enum {
    TEXT_OVERLAY = 0,   // clip space: (0, 0) the top-left corner, (1, 1) the bottom-right
    TEXT_IN_SCENE = 1,  // the same square laid in the current model-view transform
};

struct Glyph {
    float x_offset;  // horizontal bearing / viewport width
    float y_offset;  // minus the vertical bearing / viewport height
    float width, height;
    float advance;
    float u, v;    // atlas position, fractions of the atlas
    float du, dv;  // glyph size in the atlas
};

struct Font {
    unsigned tex = 0;  // GL texture of the atlas
    float scale = 1.0f;
    float line_advance = 0.0f;  // screen units
    Glyph glyphs[FONT_GLYPHS] = {};
};

// Where each glyph goes in its atlas, decided before any pixel is written.
struct GlyphPlacement {
    int width[FONT_GLYPHS] = {};  // pixels the glyph occupies
    int height[FONT_GLYPHS] = {};
    int x[FONT_GLYPHS] = {};  // pen position: the glyph's top-left pixel
    int y[FONT_GLYPHS] = {};
    int atlas_width = 0;   // a power of two at least FONT_ATLAS_WIDTH, or the widest glyph
    int atlas_height = 0;  // the power of two that holds every row placed
};

// A glyph atlas in memory: 0xAARRGGBB words, white with the coverage as alpha, top row first.
struct FontAtlas {
    uint32_t *pixels = nullptr;  // new[]; the caller deletes it
    int width = 0, height = 0;
};

// The GL-free half of create_font: rasterises the font into an atlas sized to hold every
// glyph and fills the glyphs' screen and atlas values for a vw x vh viewport. False after a
// message on standard error; the face is released on every path.
bool build_font_atlas(const char *path, int size, int vw, int vh, Font *font, FontAtlas *atlas);

// Loads a font file at the given pixel height; the new font becomes current. Its id 1..127
// (the highest free slot), or 0 after a message on standard error.
int create_font(const char *path, int size);
// Frees font id (1..127) and empties its slot; when it was current, no font is current. Its
// GL texture stays. Other ids: nothing.
void delete_font(int id);
// Makes a loaded font current: its id, or 0 (and nothing changes) for an empty slot or an id
// outside 1..127.
int use_font(int id);

void set_text_mode(int mode);
int get_text_mode();
void set_text_pos(float x, float y);
Vector2 get_text_pos();
// Moves the cursor down n lines of the current font; nothing without one.
void text_newline(int n);
void text_home();
void set_text_size(float size);
float get_text_size();
void set_text_color(float r, float g, float b, float a);
void get_text_color(Vector4 *color);

// Draws the text at the cursor and moves the cursor past it: the width drawn. Without a
// current font nothing is drawn and the result is 0.
float print_text(const char *text);
// Each line from the cursor's x, one below the other.
void print_text_lines(const char *const *lines, int n);
float text_width(const char *text);
float text_height();
float text_line_advance();
// The glyph quads; begin_end brackets them with begin_text and end_text.
float draw_text_glyphs(const char *text, bool begin_end);
// The drawing state around the quads: in overlay mode without the depth test, so that the
// text stays over the whole picture. end_text undoes only what begin_text did, so the pair
// stays balanced even without a font.
void begin_text();
void end_text();

// Copies a rendered 8-bit grey glyph into the atlas at (x, y); words outside the atlas are
// not written.
void blit_font_glyph(Font *font, int x, int y, const FT_GlyphSlotRec_ *slot, uint32_t *pixels,
                     int atlas_width, int atlas_height);

// Puts the glyphs left to right in rows at least row_height tall, a glyph that would cross
// the right edge starting the next row, and sizes the atlas to hold them all. Sides beyond
// FONT_ATLAS_MAX_SIDE are left unrounded, for the caller to refuse.
void place_glyphs(GlyphPlacement *placement, int row_height);

// Exit handler: releases FreeType.
void done_freetype();

// The smallest power of two not below n (n at most 2^30); 1 for n up to 1.
int next_pow2(int n);
// The number of halvings until x is at most 1.
float ceil_log2(float x);

#endif  // SRC_DRAW_TEXT_H_
