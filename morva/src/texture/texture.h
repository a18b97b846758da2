// OpenGL textures: the abstract texture with its binding, filters, wrap mode and anisotropy,
// and the 2D kind with pixel upload, read-back and saving. Pixels are 0xAARRGGBB words, row
// after row, handed to OpenGL as GL_BGRA / GL_UNSIGNED_BYTE.
//
// Every operation that sets a parameter of a texture object binds it inside
// glPushAttrib(GL_TEXTURE_BIT) / glPopAttrib, so the caller's binding survives.
#ifndef MORVA_TEXTURE_TEXTURE_H_
#define MORVA_TEXTURE_TEXTURE_H_

#include <cstdint>

namespace morva {

class image;

// The z scale that texture::bind puts into the texture matrix along with a used-size
// scaling: it changes nothing for 2D coordinates and marks the matrix as ours.
constexpr float TEXMATRIX_TAG = 2989.0f;

// True while the current texture matrix holds the used-size scaling of a bind.
extern bool texmatrix_scaled;

class texture {
public:
    unsigned int gl_name;
    unsigned int depth_rb = 0;  // depth renderbuffer when used as a render target
    uint32_t *pixels;           // read-back buffer, kept between reads
    int xsz, ysz;               // allocated size of the GL image
    int used_w, used_h;         // content size from the lower-left corner; -1: all of it
    unsigned int target = 0;    // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP
    int int_fmt;
    int wrap;
    int min_filter, mag_filter;
    float aniso;
    bool alpha;  // the last upload held a pixel with alpha below 255
    bool mipmapping;

    texture();
    virtual ~texture();

    texture(const texture &) = delete;
    texture &operator=(const texture &) = delete;

    virtual bool load(const char *name) = 0;
    virtual bool save(const char *file) = 0;
    virtual bool generate(const char *spec) = 0;
    virtual void set_mipmapping(bool on);
    virtual bool get_mipmapping() const;
    virtual bool has_alpha() const;
    // Copies the frame-buffer rectangle at (x, y) to the texture's origin. The texture
    // needs storage of at least that size.
    virtual void copy_framebuffer(int x, int y, int w, int h) = 0;
    virtual void copy_framebuffer() = 0;

    // Binds to texture `unit` and enables the target there. The used-size scaling goes into
    // the texture matrix of the unit that is active at the call (unit 0 between library
    // calls); unit 0 is active again afterwards.
    void bind(int unit = 0) const;

    void set_wrap(int mode);
    int get_wrap() const { return wrap; }
    void set_filter(int min, int mag);
    int get_min_filter() const { return min_filter; }
    int get_mag_filter() const { return mag_filter; }
    // Below 1.0 means the driver's maximum. Nothing without anisotropic filtering.
    void set_anisotropy(float a);
    void set_internal_format(int fmt) { int_fmt = fmt; }
    int get_internal_format() const { return int_fmt; }
    void set_gl_name(unsigned int name) { gl_name = name; }
    unsigned int get_gl_name() const { return gl_name; }
    // The size fields only; the GL object is not touched.
    void set_xsz(int x) { xsz = x; }
    void set_ysz(int y) { ysz = y; }
    int get_xsz() const { return xsz; }
    int get_ysz() const { return ysz; }
    void set_used_size(int w, int h) {
        used_w = w;
        used_h = h;
    }
    int get_width() const { return used_w == -1 ? xsz : used_w; }
    int get_height() const { return used_h == -1 ? ysz : used_h; }

protected:
    // Reads a level-0 image (the 2D image or one cube face) into the read-back buffer and
    // gives its size. The size is the driver's, not xsz x ysz: software mipmaps may have
    // rescaled the image, and a stale cube face keeps its old size. Null when the image has
    // no storage or the buffer cannot be allocated.
    uint32_t *read_level0(unsigned int image_target, int *w, int *h);

private:
    int pixels_w = 0, pixels_h = 0;  // size of the read-back buffer
};

class texture_2d : public texture {
public:
    texture_2d();

    bool load(const char *name) override;
    // Refuses the bare name ".cube"; otherwise the suffix chooses the file format.
    bool save(const char *file) override;
    bool generate(const char *spec) override;
    void set_mipmapping(bool on) override;
    void copy_framebuffer(int x, int y, int w, int h) override;
    void copy_framebuffer() override;

    bool set_image(const image &img);
    // Null pixels allocate storage only and leave the alpha flag alone. An upload of the
    // current size updates the storage in place. Refused (false, logged, texture unchanged)
    // when the size is not positive or exceeds the driver's limit.
    bool set_pixels(const uint32_t *pixels, int w, int h);
    // Reads level 0 back into the texture's own buffer, reused by later calls. Normally
    // xsz x ysz pixels; the second form gives the size the driver really holds, which
    // differs after software mipmaps rescaled the image. Null when the texture has no
    // storage or the buffer cannot be allocated.
    uint32_t *get_pixels();
    uint32_t *get_pixels(int *w, int *h);
};

// tex->bind(unit); a null texture disables every texture target on that unit instead.
void bind_texture(texture *tex, int unit);
// Replaces the texture's pixels by a normal map of their heights (the low byte).
void make_normal_map(texture_2d *tex, float scale);
uint32_t pack_color(int r, int g, int b, int a);

}  // namespace morva

#endif  // MORVA_TEXTURE_TEXTURE_H_
