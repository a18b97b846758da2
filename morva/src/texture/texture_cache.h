// The texture system: its start-up and shut-down (with the render targets), and the cache
// that hands out one texture object per name and owns it until shut-down.
#ifndef MORVA_TEXTURE_TEXTURE_CACHE_H_
#define MORVA_TEXTURE_TEXTURE_CACHE_H_

#include <map>
#include <string>

namespace morva {

class texture;

// Names beginning with this are generated from the rest of the name instead of loaded.
constexpr const char *TEXGEN_PREFIX = "texgen:";

extern std::map<std::string, texture *> texture_cache;

// Makes the render framebuffer object, puts the window on the render-target stack and
// primes the viewport cache. Always true.
bool init_textures();
// Tears the render targets down and deletes every cached texture.
void destroy_textures();

// The cached texture of that name whatever type asks for, else a new one: type
// GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP, or any other value to let the name decide (a cube
// map when it contains ".cube"). Null when loading or generating fails; nothing is cached
// then, so a later request tries again.
texture *get_texture(const char *name, int type);
// False only when the cache cannot grow.
bool add_texture(const char *name, texture *tex);
// Saves every cached texture as "./" + its name, except names that would leave the working
// directory. Always true.
bool save_textures();

}  // namespace morva

#endif  // MORVA_TEXTURE_TEXTURE_CACHE_H_
