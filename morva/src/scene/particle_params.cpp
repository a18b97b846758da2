// The emitter's parameter block and the particle file that fills it.
#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <string>

#include "morva/src/base/config.h"
#include "morva/src/base/log.h"
#include "morva/src/scene/particle_system.h"
#include "morva/src/texture/texture_cache.h"

namespace morva {

namespace {

// One row of the table that maps blend names in particle files to OpenGL factors.
struct blend_name {
    const char *name;
    int factor;
};

// No names for GL_DST_COLOR and GL_DST_ALPHA.
const blend_name BLEND_NAMES[] = {
    {"0", GL_ZERO},
    {"1", GL_ONE},
    {"srcc", GL_SRC_COLOR},
    {"srca", GL_SRC_ALPHA},
    {"1-srcc", GL_ONE_MINUS_SRC_COLOR},
    {"1-srca", GL_ONE_MINUS_SRC_ALPHA},
    {"1-dstc", GL_ONE_MINUS_DST_COLOR},
    {"1-dsta", GL_ONE_MINUS_DST_ALPHA},
};

void read_range(const config &cfg, const char *value_key, const char *range_key, rand_range *out) {
    cfg.get_float(value_key, &out->value);
    cfg.get_float(range_key, &out->range);
}

void read_vector3(const config &cfg, const char *key, Vector3 *out) {
    Vector4 v;
    // The target changes only when the key is present; otherwise it keeps its earlier value.
    if (cfg.get_vector(key, &v)) {
        *out = Vector3(v);
    }
}

// Always rebuilt: a missing vector counts as zeros.
rand_range3 read_range3(const config &cfg, const char *value_key, const char *range_key) {
    Vector4 value(0, 0, 0, 0);
    Vector4 range(0, 0, 0, 0);
    cfg.get_vector(value_key, &value);
    cfg.get_vector(range_key, &range);
    return rand_range3(rand_range(value.x, range.x), rand_range(value.y, range.y),
                       rand_range(value.z, range.z));
}

void read_texture(const config &cfg, const char *key, texture **out) {
    std::string name;
    // The texture comes from the texture cache; an absent key leaves the earlier texture, or null,
    // in place.
    if (cfg.get_string(key, &name)) {
        *out = get_texture(name.c_str(), 0);
    }
}

void read_blend(const config &cfg, const char *key, int *out) {
    std::string name;
    if (cfg.get_string(key, &name)) {
        int factor = blend_factor_from_name(name.c_str());
        // An unknown name keeps the earlier factor: "dstc" is not in the table, so blend_dest
        // would stay GL_ONE.
        if (factor != BLEND_FACTOR_UNKNOWN) {
            *out = factor;
        }
    }
}

// A count from a file is refused unless it converts to an int exactly when truncated.
void read_max_particles(const config &cfg, const char *fname, int *out) {
    float value;
    if (!cfg.get_float("max_particles", &value)) {
        return;
    }
    double d = value;
    // Both bounds are exclusive, so any value passing truncates into int range: 1234.7 gives 1234
    // and 2.5e9 is refused; NaN fails both tests and is refused as well.
    if (!(d > -2147483649.0 && d < 2147483648.0)) {
        log_warning("%s: max_particles %g refused\n", fname, d);
        return;
    }
    *out = static_cast<int>(d);
}

}  // namespace

// The defaults are additive blending (source alpha onto one), no live cap, and psize_end -1, which
// keeps the end size equal to the start size.
particle_params::particle_params()
    : psize(0, 0),
      psize_end(-1.0f),
      life(0, 0),
      birth_rate(0, 0),
      grav(0, 0, 0),
      friction(0.95f),
      tex(nullptr),
      color_start(1, 1, 1, 1),
      color_end(1, 1, 1, 1),
      rot(0.0f),
      glob_rot(0.0f),
      blend_src(GL_SRC_ALPHA),
      blend_dest(GL_ONE),
      halo(nullptr),
      halo_color(1, 1, 1, 1),
      halo_size(0, 0),
      halo_rot(0.0f),
      big_particles(false),
      max_particles(-1) {}

// Keys override the current values in the order read. A file missing any of them still returns
// true with those fields as they were.
bool particle_params::load(const char *fname) {
    config cfg;
    if (!cfg.load(fname)) {
        return false;
    }
    read_range(cfg, "psize", "psize-r", &psize);
    cfg.get_float("psize_end", &psize_end);
    read_range(cfg, "life", "life-r", &life);
    // The range key is spelled so in every particle file.
    read_range(cfg, "birth-rate", "birt-rate-r", &birth_rate);
    read_vector3(cfg, "grav", &grav);
    shoot = read_range3(cfg, "shoot", "shoot-r");
    cfg.get_float("friction", &friction);
    spawn_off = read_range3(cfg, "spawn_off", "spawn_off-r");
    read_texture(cfg, "tex", &tex);
    // "color" first, so that color_start and color_end override it.
    Vector4 color;
    if (cfg.get_vector("color", &color)) {
        color_start = color;
        color_end = color;
    }
    cfg.get_vector("color_start", &color_start);
    cfg.get_vector("color_end", &color_end);
    cfg.get_float("rot", &rot);
    cfg.get_float("glob_rot", &glob_rot);
    read_texture(cfg, "halo", &halo);
    cfg.get_vector("halo_color", &halo_color);
    read_range(cfg, "halo_size", "halo_size-r", &halo_size);
    cfg.get_float("halo_rot", &halo_rot);
    read_max_particles(cfg, fname, &max_particles);
    std::string big;
    // Only the exact string "true" sets the flag, and nothing here clears it again.
    if (cfg.get_string("big_particles", &big) && big == "true") {
        big_particles = true;
    }
    read_blend(cfg, "blend_src", &blend_src);
    read_blend(cfg, "blend_dest", &blend_dest);
    // "spawn_offset_curve" is accepted in files and not used.
    return true;
}

int blend_factor_from_name(const char *name) {
    // A linear scan of the table; the first exact match wins.
    for (const blend_name &entry : BLEND_NAMES) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.factor;
        }
    }
    return BLEND_FACTOR_UNKNOWN;
}

}  // namespace morva
