/*
 * Implements the cube-map texture: six square faces of one size in one GL object, with a defined
 * flag and an alpha bit for each face. Both loaders decode everything first and then feed each
 * face through set_image, the single upload path. set_image starts over with all faces undefined
 * when the size changes. Reading back, in save and get_pixels, goes one face at a time through the
 * base class's read_level0 and its shared buffer.
 */
#include "morva/src/texture/texture_cube.h"

#include <GL/glew.h>

#include <new>
#include <string>
#include <vector>

#include "morva/src/base/datapath.h"
#include "morva/src/base/log.h"
#include "morva/src/base/regular_file.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/texture/image.h"
#include "morva/src/texture/texture_internal.h"

namespace morva {

namespace {

int max_cube_face_size() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &size);
    return size;
}

}  // namespace

texture_cube::texture_cube() {
    target = GL_TEXTURE_CUBE_MAP;
    alpha_faces = 0;
    {
        // Cube coordinates are three-dimensional, so R needs clamping as well as S and T. A
        // minification filter that uses no mipmaps lets the faces work without any mip levels. The
        // braces end the binding before the loop.
        scoped_texture_binding bound(target, gl_name);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    for (bool &defined : face_defined) {
        defined = false;
    }
}

bool texture_cube::load(const char *name) {
    char path[PATH_SIZE];
    if (!find_file(name, path, PATH_SIZE)) {
        return false;
    }
    FILE *fp = open_regular_file(path);
    if (!fp) {
        return false;
    }
    std::string names[CUBE_FACES];
    cube_list_result result = read_cube_list(fp, names);
    fclose(fp);
    // A file whose first line is not a list is taken as a single cross image. The original name is
    // passed on, not the resolved path.
    if (result == CUBE_NOT_A_LIST) {
        return load_cross(name);
    }
    if (result != CUBE_LIST_OK) {
        return false;
    }

    // All six first, so a face of the wrong size stops the load before any upload.
    image faces[CUBE_FACES];
    int widths[CUBE_FACES], heights[CUBE_FACES];
    for (int i = 0; i < CUBE_FACES; ++i) {
        if (!faces[i].load(names[i].c_str())) {
            return false;
        }
        widths[i] = faces[i].width;
        heights[i] = faces[i].height;
    }
    // Zero means the sizes are refused, and at that point nothing has been uploaded yet.
    int size = cube_list_face_size(widths, heights, max_cube_face_size());
    if (!size) {
        return false;
    }
    // Face i goes to GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, which relies on the six face targets
    // being consecutive in +X, -X, +Y, -Y, +Z, -Z order. A failure here leaves the earlier faces
    // uploaded.
    for (int i = 0; i < CUBE_FACES; ++i) {
        if (!set_image(faces[i].pixels, size, GL_TEXTURE_CUBE_MAP_POSITIVE_X + i)) {
            return false;
        }
    }
    return true;
}

bool texture_cube::load_cross(const char *file) {
    image img;
    if (!img.load(file)) {
        return false;
    }
    int a = cross_face_size(img.width, img.height, max_cube_face_size());
    if (!a) {
        return false;
    }
    // One a x a buffer is sized in size_t, so the product cannot overflow int, and it is reused
    // for all six faces. If the allocation fails, the load returns false before any upload.
    std::vector<uint32_t> face;
    try {
        face.resize(size_t(a) * size_t(a));
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (int i = 0; i < CUBE_FACES; ++i) {
        cut_cross_face(img.pixels, img.width, img.height, i, face.data());
        if (!set_image(face.data(), a, GL_TEXTURE_CUBE_MAP_POSITIVE_X + i)) {
            return false;
        }
        check_gl_error("src/texture", __LINE__, "morva::texture_cube::load_cross");
    }
    return true;
}

bool texture_cube::save(const char *file) {
    image img;
    // Faces are written in order and the first failure stops the save, so the files of earlier
    // faces stay on disk. Each face is saved at the size the driver reports for it.
    for (int i = 0; i < CUBE_FACES; ++i) {
        int w, h;
        const uint32_t *data = get_pixels(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, &w, &h);
        if (!data) {
            log_error("cannot save cube map face %d without pixels: %s\n", i, file);
            return false;
        }
        std::string face_file = cube_face_file_name(i, file);
        if (!img.set_pixels(data, w, h) || !img.save(face_file.c_str(), FORMAT_BY_SUFFIX)) {
            return false;
        }
    }
    return true;
}

// A cube map cannot be generated, so a texgen: name that becomes a cube map fails in get_texture
// and is not cached.
bool texture_cube::generate(const char *) {
    return false;
}

bool texture_cube::has_alpha() const {
    return alpha_faces != 0;
}

void texture_cube::copy_framebuffer(int x, int y, int w, int h) {
    copy_framebuffer(x, y, w, h, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
}

void texture_cube::copy_framebuffer() {
    copy_framebuffer(0, 0, xsz, ysz, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
}

void texture_cube::copy_framebuffer(int face) {
    copy_framebuffer(0, 0, xsz, ysz, face);
}

void texture_cube::copy_framebuffer(int x, int y, int w, int h, int face) {
    int index = face - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    // The index test keeps face_defined in range. A face without storage is refused because
    // glCopyTexSubImage2D can only update storage that already exists.
    if (index < 0 || index >= CUBE_FACES || !face_defined[index]) {
        log_warning("copy_framebuffer: cube map face has no storage\n");
        return;
    }
    scoped_texture_binding bound(GL_TEXTURE_CUBE_MAP, gl_name);
    glCopyTexSubImage2D(face, 0, 0, 0, x, y, w, h);
}

bool texture_cube::set_image(const uint32_t *pixels, int size, int face) {
    // Checks that stay in every build: a face outside the six would index past face_defined
    // and the alpha bits.
    if (face < GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB || face > GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB) {
        log_error("cube map face 0x%x is not one of the six faces\n", face);
        return false;
    }
    if (!pixels) {
        log_error("cube map face 0x%x without pixels\n", face);
        return false;
    }
    // Checked here, not left to the driver: its error would end the process below.
    int max_size = max_cube_face_size();
    if (size <= 0 || size > max_size) {
        log_error("cube map face size %d not supported (limit %d)\n", size, max_size);
        return false;
    }

    scoped_texture_binding bound(GL_TEXTURE_CUBE_MAP, gl_name);
    int index = face - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    int bit = 1 << index;
    // The face's bit is cleared first, so an opaque re-upload drops an earlier alpha mark. The
    // long arithmetic keeps size * size from overflowing int.
    alpha_faces &= ~bit;
    if (any_translucent(pixels, long(size) * size)) {
        alpha_faces |= bit;
    }

    // A new size frees the read-back buffer and marks every face undefined, so each face is
    // specified again with glTexImage2D at the new size. For example, with faces at 256, uploading
    // face 2 at 512 leaves the other five undefined until they are uploaded again, and
    // copy_framebuffer refuses them until then.
    if (size != xsz) {
        delete[] this->pixels;
        this->pixels = nullptr;
        xsz = ysz = size;
        for (bool &defined : face_defined) {
            defined = false;
        }
    }
    if (face_defined[index]) {
        glTexSubImage2D(face, 0, 0, 0, size, size, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(face, 0, int_fmt, size, size, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    check_gl_error("src/texture", __LINE__, "morva::texture_cube::set_image");
    face_defined[index] = true;
    return true;
}

bool texture_cube::set_image(const image &img, int face) {
    // Uploading width x width pixels from a shorter image would read past its end.
    if (img.width != img.height) {
        log_error("cube map face image is not square: %dx%d\n", img.width, img.height);
        return false;
    }
    return set_image(img.pixels, img.width, face);
}

uint32_t *texture_cube::get_pixels(int face) {
    int w, h;
    return get_pixels(face, &w, &h);
}

uint32_t *texture_cube::get_pixels(int face, int *w, int *h) {
    return read_level0(face, w, h);
}

int texture_cube::get_size() const {
    // set_image keeps xsz and ysz equal, but set_xsz and set_ysz can move them apart; zero then
    // signals the mismatch.
    if (xsz != ysz) {
        log_error("cube map faces are not square: %dx%d\n", xsz, ysz);
        return 0;
    }
    return xsz;
}

}  // namespace morva
