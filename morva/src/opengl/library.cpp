/*
 * Starts and stops the library and draws overlays. init_library sets up the log targets first, so
 * that the later steps can log, then runs the GL start-up before the uniform, texture and shader
 * set-ups. cleanup_library tears down in an order fixed by materials that point at cached
 * textures. overlay draws one quad with an identity projection, so its coordinates are clip
 * coordinates, and saves and restores the GL state it changes.
 */
#include "morva/src/opengl/library.h"

#include <GL/glew.h>

#include <cstdio>

#include "morva/src/base/datapath.h"
#include "morva/src/base/log.h"
#include "morva/src/model/model.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/shader.h"
#include "morva/src/opengl/uniform.h"
#include "morva/src/texture/texture.h"
#include "morva/src/texture/texture_cache.h"

namespace morva {

namespace {

const char *const LOG_FILE_NAME = "morva.log";

}  // namespace

bool init_library() {
    add_log_stream(stderr, LOG_WARNING | LOG_ERROR);
    add_log_file(LOG_FILE_NAME, LOG_INFO | LOG_WARNING | LOG_ERROR);
    // The file target reopens the file for every message: each run's log starts empty.
    remove(LOG_FILE_NAME);

    // A failed GL start-up returns before the uniform, texture and shader set-ups run.
    if (!init_gl()) {
        return false;
    }
    init_global_uniforms();
    init_textures();
    init_shaders();
    set_path(".");
    return true;
}

void cleanup_library() {
    // The model materials point at cached textures: empty them before the textures go.
    clear_model_materials();
    destroy_textures();
    destroy_shaders();
}

void overlay(texture *tex, const Vector4 &colour, shader *sh) {
    // pos (0, 0) and size (1, 1) map the quad onto clip space from -1 to 1.
    overlay(Vector2(0, 0), Vector2(1, 1), colour, tex, sh, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void overlay(const Vector2 &pos, const Vector2 &size, const Vector4 &colour, texture *tex,
             shader *sh, int src_blend, int dst_blend) {
    glPushAttrib(GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);

    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(src_blend, dst_blend);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // For pos (0.5, 0.5) and size (0.5, 0.5), the translation is (0, 0) and the quad from 0 to 2
    // is scaled to span 0 to 1: the upper-right quarter of the window.
    glTranslatef(2.0f * pos.x - 1.0f, 2.0f * pos.y - 1.0f, 0.0f);
    glScalef(size.x, size.y, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();

    if (tex) {
        tex->bind(0);
    }
    if (sh) {
        sh->bind();
    }

    // The image's first row is drawn at the top of the rectangle.
    glBegin(GL_QUADS);
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(1, 1);
    glVertex2f(2, 0);
    glTexCoord2f(1, 0);
    glVertex2f(2, 2);
    glTexCoord2f(0, 0);
    glVertex2f(0, 2);
    glEnd();

    glDisable(GL_TEXTURE_2D);
    set_shader(nullptr);

    // The current mode is the projection, so that matrix is popped first; the switch back to the
    // modelview pops the other. glPopAttrib then restores the caller's matrix mode through
    // GL_TRANSFORM_BIT.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

}  // namespace morva
