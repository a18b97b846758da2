// Cube maps: six square faces in one GL_TEXTURE_CUBE_MAP object, loaded from a "CUBE" list
// file of six face images or from one vertical-cross image, and saved face by face.
#ifndef MORVA_TEXTURE_TEXTURE_CUBE_H_
#define MORVA_TEXTURE_TEXTURE_CUBE_H_

#include <cstdint>

#include "morva/src/texture/cube_file.h"
#include "morva/src/texture/texture.h"

namespace morva {

class texture_cube : public texture {
public:
    // Face i (0 = +X ... 5 = -Z) has storage of the current size.
    bool face_defined[CUBE_FACES];
    // Bit i: the last upload of face i held a pixel with alpha below 255.
    int alpha_faces;

    texture_cube();

    // A list file, or else (first line not exactly "CUBE") a cross image. Every face size
    // is checked before anything is uploaded.
    bool load(const char *name) override;
    // Six files, "px_" ... "nz_" in front of the file name's last component.
    bool save(const char *file) override;
    bool generate(const char *spec) override;
    bool has_alpha() const override;
    void copy_framebuffer(int x, int y, int w, int h) override;
    void copy_framebuffer() override;

    virtual bool load_cross(const char *file);
    // Into one face, which needs storage already (an earlier set_image).
    virtual void copy_framebuffer(int x, int y, int w, int h, int face);
    virtual void copy_framebuffer(int face);

    // face is a GL target, GL_TEXTURE_CUBE_MAP_POSITIVE_X ... _NEGATIVE_Z; pixels are
    // size x size and not null. A size of 0 or above the driver's cube-map limit is refused
    // (false, logged); a GL error after the upload ends the process.
    bool set_image(const uint32_t *pixels, int size, int face);
    // Refuses an image that is not square.
    bool set_image(const image &img, int face);
    // One face read back into the shared buffer; the second form gives the size the driver
    // holds for it. Null when the face has no storage.
    uint32_t *get_pixels(int face);
    uint32_t *get_pixels(int face, int *w, int *h);
    int get_size() const;
};

}  // namespace morva

#endif  // MORVA_TEXTURE_TEXTURE_CUBE_H_
