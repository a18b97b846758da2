/*
 * Wraps GL texture objects. Base texture keeps the sampling state, binding, matrix scaling for
 * partly used textures, and a read-back cache of level 0. texture_2d adds uploading, mipmapping
 * and loading and saving through image. scoped_texture_binding lets parameter calls reach a
 * texture without leaving a changed binding behind. Two free helpers unbind a unit and turn a
 * height texture into a normal map, and pack_color packs one 0xAARRGGBB word. The texture matrix
 * is shared GL state; texmatrix_scaled records whether a bind loaded a scaling into it.
 */
#include "morva/src/texture/texture.h"

#include <GL/glew.h>
// GLEW first: GLU pulls in the GL header.
#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "math/vector.h"
#include "morva/src/base/log.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/texture/image.h"
#include "morva/src/texture/texture_internal.h"

namespace morva {

// Set when a bind loaded a scaling matrix into the texture matrix, so a later full-size bind knows
// there may be one to undo.
bool texmatrix_scaled = false;

namespace {

void load_texture_matrix_identity() {
    // Pushing GL_TRANSFORM_BIT restores the caller's matrix mode afterwards.
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glPopAttrib();
}

bool is_bound_on_active_unit(GLenum binding, GLuint name) {
    GLint current = 0;
    glGetIntegerv(binding, &current);
    return GLuint(current) == name;
}

// The units a texture can be bound on: with shaders, the combined image units of all stages,
// which go beyond the fixed-function units (8 on some drivers, against 32 or more).
int bindable_texture_units() {
    GLint combined = 0;
    if (caps.glsl) {
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB, &combined);
    }
    return combined > caps.texture_units ? combined : caps.texture_units;
}

}  // namespace

// ---- scoped_texture_binding ----

scoped_texture_binding::scoped_texture_binding(GLenum target, GLuint name) {
    GLenum binding =
        target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D;
    // When the texture is already bound on the active unit, nothing is touched, and the destructor
    // has nothing to undo.
    if (is_bound_on_active_unit(binding, name)) {
        return;
    }
    if (caps.multitex) {
        GLint active = GL_TEXTURE0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        const int units = bindable_texture_units();
        // When another unit already has the texture bound, that unit is left active, so parameter
        // calls reach the texture without rebinding. The old unit is remembered so the destructor
        // can restore it.
        for (int unit = 0; unit < units; ++unit) {
            if (GLint(GL_TEXTURE0 + unit) == active) {
                continue;
            }
            glActiveTextureARB(GL_TEXTURE0 + unit);
            if (is_bound_on_active_unit(binding, name)) {
                restore_unit = active;
                return;
            }
        }
        // No unit had the texture bound, so the original unit becomes active again before the
        // binding is pushed and changed.
        glActiveTextureARB(active);
    }
    pushed = true;
    // The pushed texture attributes hold the previous binding, which the destructor's pop brings
    // back.
    glPushAttrib(GL_TEXTURE_BIT);
    glBindTexture(target, name);
}

scoped_texture_binding::~scoped_texture_binding() {
    if (pushed) {
        glPopAttrib();
    } else if (restore_unit) {
        glActiveTextureARB(restore_unit);
    }
}

// ---- texture ----

texture::texture() {
    pixels = nullptr;
    glGenTextures(1, &gl_name);
    alpha = false;
    // The call is qualified to the base version, so only the flag is set here; a derived override
    // does its own GL work in its own constructor.
    texture::set_mipmapping(true);
    int_fmt = 4;
    wrap = GL_REPEAT;
    min_filter = GL_LINEAR_MIPMAP_LINEAR;
    mag_filter = GL_LINEAR;
    aniso = 1.0f;
    // Size 0 means no GL storage yet, and -1 in used_w and used_h means the whole texture is in
    // use.
    ysz = xsz = 0;
    used_h = used_w = -1;
    depth_rb = 0;
}

texture::~texture() {
    delete[] pixels;
    glDeleteTextures(1, &gl_name);
    if (depth_rb) {
        glDeleteRenderbuffersEXT(1, &depth_rb);
    }
}

void texture::set_mipmapping(bool on) {
    mipmapping = on;
}

bool texture::get_mipmapping() const {
    return mipmapping;
}

bool texture::has_alpha() const {
    return alpha;
}

void texture::bind(int unit) const {
    if (used_w != -1 && used_h != -1) {
        glPushAttrib(GL_TRANSFORM_BIT);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        // The scaling maps the coordinate range 0..1 onto the used part: 300 used of 512 gives
        // 0.586. The z factor is TEXMATRIX_TAG, which marks the matrix as this code's own.
        glScalef(float(used_w) / float(xsz), float(used_h) / float(ysz), TEXMATRIX_TAG);
        glPopAttrib();
        texmatrix_scaled = true;
    } else if (texmatrix_scaled) {
        // Undo our own scaling only: a matrix someone else loaded since then stays.
        float m[16];
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        // m[10] is the matrix's z scale, so it matches the tag only while the loaded matrix is
        // still one of these scalings.
        if (std::fabs(m[10] - TEXMATRIX_TAG) < 0.0001f) {
            load_texture_matrix_identity();
        }
        texmatrix_scaled = false;
    }

    if (caps.multitex) {
        // The texture is enabled and bound on the requested unit, and unit 0 is made active again
        // afterwards.
        glActiveTextureARB(GL_TEXTURE0 + unit);
    }
    glEnable(target);
    glBindTexture(target, gl_name);
    if (caps.multitex) {
        glActiveTextureARB(GL_TEXTURE0);
    }
}

void texture::set_wrap(int mode) {
    scoped_texture_binding bound(target, gl_name);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, mode);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, mode);
    wrap = mode;
}

void texture::set_filter(int min, int mag) {
    scoped_texture_binding bound(target, gl_name);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    min_filter = min;
    mag_filter = mag;
}

void texture::set_anisotropy(float a) {
    if (!caps.anisotropic) {
        return;
    }
    // Any value below 1 asks for the driver's maximum.
    if (a < 1.0f) {
        a = float(caps.max_anisotropy);
    }
    scoped_texture_binding bound(target, gl_name);
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
    aniso = a;
}

uint32_t *texture::read_level0(unsigned int image_target, int *w, int *h) {
    scoped_texture_binding bound(target, gl_name);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(image_target, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(image_target, 0, GL_TEXTURE_HEIGHT, &height);
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    // The buffer is owned by the texture and reused while the size matches, so the returned
    // pointer is valid only until the next read-back or resize.
    if (pixels && (width != pixels_w || height != pixels_h)) {
        delete[] pixels;
        pixels = nullptr;
    }
    if (!pixels) {
        pixels = new (std::nothrow) uint32_t[size_t(width) * size_t(height)];
        if (!pixels) {
            return nullptr;
        }
        pixels_w = width;
        pixels_h = height;
    }
    glGetTexImage(image_target, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    *w = width;
    *h = height;
    return pixels;
}

// ---- texture_2d ----

texture_2d::texture_2d() {
    // -1 never equals a requested size, so the first set_pixels takes the allocating path.
    ysz = xsz = -1;  // the first upload always allocates
    target = GL_TEXTURE_2D;
    set_mipmapping(true);

    scoped_texture_binding bound(target, gl_name);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void texture_2d::set_mipmapping(bool on) {
    texture::set_mipmapping(on);
    if (caps.generate_mipmap) {
        scoped_texture_binding bound(target, gl_name);
        // With driver mipmap generation, the flag is stored in the texture object, so every later
        // upload refreshes the lower levels.
        glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, on ? 1 : 0);
    }
}

bool texture_2d::set_pixels(const uint32_t *src, int w, int h) {
    // Software mipmaps are built only when there are pixels to build them from and the driver
    // cannot generate them.
    bool software_mipmaps = src && mipmapping && !caps.generate_mipmap;
    // The driver takes the image as it is and fails above its limit; software mipmaps
    // rescale a larger one to fit.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // Without software mipmaps, sizes above the driver limit are refused here, before any GL
    // upload.
    if (w <= 0 || h <= 0 || (!software_mipmaps && (w > max_size || h > max_size))) {
        log_error("texture size %dx%d not supported (limit %d)\n", w, h, max_size);
        return false;
    }

    scoped_texture_binding bound(target, gl_name);
    if (src) {
        // alpha is updated only when pixels are given. A null upload keeps the previous value.
        alpha = any_translucent(src, long(w) * h);
    }

    bool resized = w != xsz || h != ysz;
    if (resized) {
        // The read-back cache has the old size, so it is dropped.
        delete[] pixels;
        pixels = nullptr;
        xsz = w;
        ysz = h;
    }
    if (software_mipmaps) {
        gluBuild2DMipmaps(GL_TEXTURE_2D, int_fmt, w, h, GL_BGRA, GL_UNSIGNED_BYTE, src);
    } else if (resized) {
        // A size change needs new storage. An unchanged size lets the sub-image call replace the
        // pixels in place.
        glTexImage2D(target, 0, int_fmt, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, src);
    } else {
        glTexSubImage2D(target, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, src);
    }
    return true;
}

bool texture_2d::set_image(const image &img) {
    return set_pixels(img.pixels, img.width, img.height);
}

uint32_t *texture_2d::get_pixels() {
    int w, h;
    return get_pixels(&w, &h);
}

uint32_t *texture_2d::get_pixels(int *w, int *h) {
    return read_level0(target, w, h);
}

bool texture_2d::load(const char *name) {
    image img;
    // The image only carries the pixels over: set_pixels copies them into GL, so the local image
    // can be freed when it goes out of scope.
    return img.load(name) && set_image(img);
}

bool texture_2d::generate(const char *spec) {
    image img;
    return img.generate(spec) && set_image(img);
}

bool texture_2d::save(const char *file) {
    if (strcmp(file, ".cube") == 0) {
        return false;
    }
    int w, h;
    // The level 0 pixels are read back from GL into the texture's own buffer, then copied into an
    // image for saving.
    const uint32_t *data = get_pixels(&w, &h);
    if (!data) {
        log_error("cannot save texture without pixels: %s\n", file);
        return false;
    }
    image img;
    if (!img.set_pixels(data, w, h)) {
        return false;
    }
    return img.save(file, FORMAT_BY_SUFFIX);
}

void texture_2d::copy_framebuffer(int x, int y, int w, int h) {
    // Without storage there is nothing for the sub-image copy to write into, so the copy is
    // skipped with a warning.
    if (xsz <= 0 || ysz <= 0) {
        log_warning("copy_framebuffer: texture has no storage\n");
        return;
    }
    scoped_texture_binding bound(GL_TEXTURE_2D, gl_name);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
}

void texture_2d::copy_framebuffer() {
    copy_framebuffer(0, 0, xsz, ysz);
}

// ---- free functions ----

void bind_texture(texture *tex, int unit) {
    if (tex) {
        tex->bind(unit);
        return;
    }
    // A null texture disables the 1D, 2D and cube-map targets on that unit. Without multitexturing
    // nothing is done.
    if (caps.multitex) {
        glActiveTextureARB(GL_TEXTURE0 + unit);
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glActiveTextureARB(GL_TEXTURE0);
    }
}

void make_normal_map(texture_2d *tex, float scale) {
    int w, h;
    const uint32_t *p = tex->get_pixels(&w, &h);
    if (!p) {
        return;
    }
    std::vector<uint32_t> result(size_t(w) * size_t(h));

    // The height is the low byte of each word, scaled to 0..1.
    auto height = [p](int idx) { return (p[idx] & 0xff) / 255.0; };
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            int idx = i * w + j;
            // At the border the missing neighbour is the pixel itself, so the difference there
            // spans one step instead of two.
            int left = j > 0 ? -1 : 0;
            int right = j < w - 1 ? 1 : 0;
            int up = i > 0 ? -w : 0;
            int down = i < h - 1 ? w : 0;
            float dx = float(height(idx + left) - height(idx + right));
            float dy = float(height(idx + up) - height(idx + down));

            Vector3 n = Vector3(scale * dx, scale * dy, 1.0f).normalized();
            // Each component is mapped from -1..1 to 0..255. With heights 0.2 to the left, 0.6 to
            // the right, level vertically and scale 2, the normal is (-0.8,0,1) normalized,
            // (-0.625,0,0.781), which packs as r 47, g 127, b 227.
            Vector3 c = (n + 1.0f) * 127.5f;
            result[idx] = pack_color(int(c.x), int(c.y), int(c.z), 255);
        }
    }
    tex->set_pixels(result.data(), w, h);
}

uint32_t pack_color(int r, int g, int b, int a) {
    // Each argument is masked to 8 bits, so pack_color(255,0,0,255) gives 0xFFFF0000 and
    // out-of-range values keep only their low byte.
    return (uint32_t(a) & 0xff) << 24 | (uint32_t(r) & 0xff) << 16 | (uint32_t(g) & 0xff) << 8 |
           (uint32_t(b) & 0xff);
}

}  // namespace morva
