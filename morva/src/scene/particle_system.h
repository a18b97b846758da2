// Particle emitters for the scene graph. A particle_system is a transform node that emits
// particles along the path it moves, steps them in fixed time steps under gravity and
// friction, gives the dead ones to a library-wide pool and draws them as point sprites or as
// quads facing the viewer, with an optional halo at the emitter.
//
// Threads: everything here (the clock, the pool, the caps, the drawing flags) is library-wide
// and used from the rendering thread only; nothing is locked.
//
// Ownership: a system owns the particles in its list. Those it lets die go to free_particle;
// reset and the destructor delete them outright, taking those alloc_particle counted off
// particle_count. Pooled particles belong to the pool, which deletes them when the process
// ends. A copied system takes every setting of its source but starts without particles
// (live 0, no update yet).
#ifndef MORVA_SCENE_PARTICLE_SYSTEM_H_
#define MORVA_SCENE_PARTICLE_SYSTEM_H_

#include <list>

#include "math/vector.h"
#include "morva/src/scene/xform_node.h"

namespace morva {

class texture;

// Uniform in [0, max]: rand() scaled by the runtime's real RAND_MAX. The runtime's sequence
// is never seeded here, so a run is repeatable.
float frand(float max);

// value +- range / 2, uniformly; a range of exactly 0 gives value and draws no number.
struct rand_range {
    float value;
    float range;

    rand_range(float value = 0.0f, float range = 0.0f) : value(value), range(range) {}
    float eval() const;
};

struct rand_range3 {
    rand_range x, y, z;

    rand_range3() = default;
    rand_range3(const rand_range &x, const rand_range &y, const rand_range &z) : x(x), y(y), z(z) {}
    // Draws z first, then y, then x.
    Vector3 eval() const;
};

class particle : public xform_node {
public:
    Vector3 velocity;  // added to the position at every step
    float friction;    // velocity factor per step
    float size;        // point size in pixels, or 100 x the quad half-size
    float size_start;
    float size_end;
    float birth;  // particle_time of birth, seconds
    float life;   // seconds
    // Handed out by alloc_particle and so on particle_count; only such a particle is taken
    // off it again (a custom factory's are not). A copy is never counted.
    bool counted;

    // Velocity zero, then reset; the sizes are left unset.
    particle();
    // Position key at time 0, and birth = particle_time.
    particle(const Vector3 &pos, const Vector3 &vel, float friction, float life);
    particle(const particle &p);
    ~particle() override;

    // friction 1, birth 0, life 0.
    virtual void reset();
    // life > particle_time - birth
    virtual bool is_alive() const;
    // One step: velocity = (velocity + gravity) x friction, then moved by it.
    virtual void update(const Vector3 &gravity);
    virtual void draw() = 0;
};

class billboard_particle : public particle {
public:
    texture *tex;  // the system's texture at spawn; drawing does not read it
    Vector4 color_start;
    Vector4 color_end;
    float rot;     // texture rotation speed, radians per second
    float angle0;  // start angle, radians
    Vector4 color;
    float angle;  // radians

    billboard_particle();
    billboard_particle(const billboard_particle &p);
    ~billboard_particle() override;

    // A step, then colour, size and angle by age.
    void update(const Vector3 &gravity) override;
    void draw() override;
};

enum {
    PARTICLE_BILLBOARD = 1,
};

// Names blend_factor_from_name gives for one it does not know.
constexpr int BLEND_FACTOR_UNKNOWN = 0xBADBAD;

// Most particles one update spawns: a long pause must not create millions at once. The rest
// of such a burst is dropped.
constexpr int MAX_SPAWNS_PER_UPDATE = 10000;
// Most steps a particle takes in one update (20 s at the default interval): after a long
// pause every live particle would otherwise take hundreds of thousands.
constexpr int MAX_STEPS_PER_UPDATE = 1000;

// The emitter's parameters: a plain value, copied whole.
struct particle_params {
    rand_range psize;       // start size
    float psize_end;        // negative: the start size
    rand_range life;        // seconds
    rand_range birth_rate;  // particles per second
    Vector3 grav;           // added to the velocity at every step
    rand_range3 shoot;      // initial velocity per step, in the emitter's frame
    float friction;         // velocity factor per step
    rand_range3 spawn_off;  // offset from the emitter, in the emitter's frame
    texture *tex;           // from the texture cache, not owned
    Vector4 color_start;
    Vector4 color_end;
    float rot;       // per-particle texture rotation, radians per second
    float glob_rot;  // shared sprite rotation, radians per second
    int blend_src;   // OpenGL blend factors
    int blend_dest;
    texture *halo;  // drawn at the emitter, not owned
    Vector4 halo_color;
    rand_range halo_size;  // 100 x the halo's half-size
    float halo_rot;        // radians per second
    bool big_particles;    // quads instead of point sprites
    int max_particles;     // cap on the system's live count; negative: none

    particle_params();

    // Reads the particle file named exactly fname. False, with the block unchanged, when the
    // file cannot be read; otherwise every key present and acceptable is taken.
    bool load(const char *fname);
};

typedef particle *(*particle_factory)();

class particle_system : public particle {
public:
    bool spawning;
    bool visible;
    float update_interval;  // seconds per step, always positive and finite
    bool valid;             // the particle file was read
    bool no_point_sprites;
    std::list<particle *> particles;  // owned
    int live;                         // particles in the list
    particle_params params;
    int type;
    float spawn_carry;  // spawn count remainder
    float last_update;  // particle_time of the last update, -1: none yet
    Vector3 prev_pos;   // emitter position at the last update
    float now;          // particle_time at the start of the current update
    Vector3 cur_pos;    // emitter position at the current update
    float global_angle;
    float halo_angle;
    particle_factory factory;

    // Loads fname when not null; a failure leaves the system invalid for good. The
    // capability record must be filled (library start-up) before.
    explicit particle_system(const char *fname = nullptr);
    // Every setting of p, without its particles.
    particle_system(const particle_system &p);
    ~particle_system() override;

    particle_system &operator=(const particle_system &) = delete;

    // Deletes every particle and returns to the first-update state; params, flags,
    // spawn_carry and the factory stay.
    void reset() override;
    // The whole system; the argument is ignored.
    void update(const Vector3 &gravity) override;
    void draw() override;

    virtual void set_particle_factory(particle_factory func);
    // Refused, with a warning and the interval kept, unless positive and finite.
    virtual void set_update_interval(float seconds);
    virtual void set_spawning(bool enable);
    virtual bool get_spawning() const;
    virtual void set_visible(bool enable);
    virtual bool get_visible() const;
    virtual void set_params(const particle_params &p);
    virtual particle_params *get_params();
    virtual void set_particle_type(int type);

private:
    // Fills one spawned particle; false when p is not a billboard particle.
    bool spawn_one(particle *p, const Vector3 &pos, float t);
};

// The particle clock in seconds; changes only between updates.
extern float particle_time;
// Set by each system's draw for its particles.
extern bool use_point_sprites;
extern bool per_particle_draw;

// The pool of given-back particles, first in, first out.
extern std::list<particle *> recycle_list;
extern unsigned int recycle_count;
// Handed out by alloc_particle and not given back (or deleted by their system); particles
// from other factories never count.
extern int particle_count;
// Caps; negative means none.
extern int max_live_particles;
extern int max_recycled_particles;

// particle_time = msec / 1000 seconds.
void set_particle_time(unsigned int msec);
void set_max_live_particles(int count);
void set_max_recycled_particles(int count);

// The default factory: null at the live cap; a pooled particle (reset) when there is one,
// else a new billboard_particle.
particle *alloc_particle();
// Gives a dead particle back: to the pool, or deleted when the pool is full. Off
// particle_count only when alloc_particle counted it.
void free_particle(particle *p);

// One quad of half-size h facing the viewer at pos, textured (0, 0) to (1, 1).
void draw_billboard_quad(const Vector3 &pos, const Vector4 &color, float h);

// Exact, case-sensitive; BLEND_FACTOR_UNKNOWN for a name not in the table.
int blend_factor_from_name(const char *name);

}  // namespace morva

#endif  // MORVA_SCENE_PARTICLE_SYSTEM_H_
