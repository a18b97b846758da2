/*
 * Keeps one texture object per name in the global map and brings the texture system up and down
 * around it. get_texture returns any cached entry, or else builds a texture, generates or loads
 * it, and caches it only on success. destroy_textures deletes every cached object and clears the
 * render-target state that init_textures set up.
 */
#include "morva/src/texture/texture_cache.h"

#include <GL/glew.h>

#include <cstring>
#include <memory>
#include <new>

#include "morva/src/base/log.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/viewport.h"
#include "morva/src/texture/render_target.h"
#include "morva/src/texture/texture.h"
#include "morva/src/texture/texture_cube.h"

namespace morva {

std::map<std::string, texture *> texture_cache;

namespace {

// Names come from model and particle files: a ".." component would let a save write
// outside the working directory.
bool stays_in_working_dir(const std::string &name) {
    // Splits the name at each '/' and rejects only a component that is exactly "..", so "a/../b"
    // fails while "..a/b" passes. The <= also checks the empty last component after a trailing
    // slash; start then moves past the size and ends the loop.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

texture *make_texture(const char *name, int type) {
    // An explicit GL_TEXTURE_2D wins even for a ".cube" name, and any other type falls back to the
    // name. The nothrow new gives null when allocation fails.
    if (type == GL_TEXTURE_2D) {
        return new (std::nothrow) texture_2d;
    }
    if (type == GL_TEXTURE_CUBE_MAP || strstr(name, ".cube")) {
        return new (std::nothrow) texture_cube;
    }
    return new (std::nothrow) texture_2d;
}

}  // namespace

bool init_textures() {
    if (caps.fbo) {
        glGenFramebuffersEXT(1, &render_fbo);
    }
    push_render_target();
    get_viewport(nullptr, nullptr, nullptr, nullptr);
    return true;
}

void destroy_textures() {
    if (caps.fbo) {
        glDeleteFramebuffersEXT(1, &render_fbo);
        render_fbo = 0;
    }
    render_target_stack.clear();
    copy_target = nullptr;
    for (auto &entry : texture_cache) {
        delete entry.second;
    }
    texture_cache.clear();
}

texture *get_texture(const char *name, int type) {
    auto it = texture_cache.find(name);
    if (it != texture_cache.end()) {
        return it->second;
    }

    // The unique_ptr deletes the object on each failed return, so a failed load caches nothing. It
    // releases the object only after add_texture has stored the pointer.
    std::unique_ptr<texture> tex(make_texture(name, type));
    if (!tex) {
        return nullptr;
    }
    size_t prefix_len = strlen(TEXGEN_PREFIX);
    bool made;
    if (strncmp(name, TEXGEN_PREFIX, prefix_len) == 0) {
        log_info("generating texture: %s\n", name + prefix_len);
        made = tex->generate(name + prefix_len);
    } else {
        log_info("loading texture: %s\n", name);
        made = tex->load(name);
    }
    if (!made) {
        return nullptr;
    }
    add_texture(name, tex.get());
    return tex.release();
}

bool add_texture(const char *name, texture *tex) {
    try {
        // For a name already present, operator[] replaces the pointer and does not delete the
        // earlier object.
        texture_cache[name] = tex;
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool save_textures() {
    for (auto &entry : texture_cache) {
        if (!entry.second) {
            continue;
        }
        if (!stays_in_working_dir(entry.first)) {
            log_warning("not saving texture outside the working directory: %s\n",
                        entry.first.c_str());
            continue;
        }
        std::string path = "./" + entry.first;
        // The result of save is not checked, so one failing texture does not stop the others.
        entry.second->save(path.c_str());
    }
    return true;
}

}  // namespace morva
