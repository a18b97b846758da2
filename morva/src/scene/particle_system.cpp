/*
 * Runs particle emitters on a shared clock and a shared pool. Each particle_system::update turns
 * the time since its last update into a number of fixed steps and a spawn count. It spreads the
 * new particles along the line from the emitter's previous position to its current one, steps
 * every live particle, and hands the dead ones to free_particle, which refills the pool that
 * alloc_particle draws from. draw sets the blend, texture and point state once for the whole list,
 * then has each particle draw itself using the library-wide flags it has just set.
 * set_particle_time must move the clock between updates, since births, ages and step counts all
 * come from particle_time.
 */
#include "morva/src/scene/particle_system.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "math/curves.h"
#include "morva/src/base/log.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/scene/material.h"
#include "morva/src/texture/texture.h"

namespace morva {

// Seconds, written by set_particle_time; births, ages and update times are all measured against
// it.
float particle_time = 0.0f;
bool use_point_sprites = true;
bool per_particle_draw = false;

// Given-back particles: alloc_particle takes from the front and free_particle adds at the back,
// each keeping recycle_count in step with the list.
std::list<particle *> recycle_list;
unsigned int recycle_count = 0;
int particle_count = 0;
int max_live_particles = -1;
// Once recycle_count reaches this, free_particle deletes a particle instead of pooling it.
int max_recycled_particles = 500000;

namespace {

// 2 pi as a float: angles wrap here.
constexpr float TWO_PI = 6.2831855f;

// Built after recycle_list and so destroyed before it: the pooled particles are deleted at
// exit instead of being left unreachable (a leak report) when the list goes.
struct pool_release {
    ~pool_release() {
        for (particle *p : recycle_list) {
            delete p;
        }
        recycle_list.clear();
        recycle_count = 0;
    }
} release_pool_at_exit;

// Open while a system draws its point sprites as one batch; a billboard particle adds its
// vertex only then (glVertex outside glBegin/glEnd is undefined).
bool point_batch_open = false;

// x rounded half away from zero, clamped to [-limit, limit] before the conversion to int
// (which is undefined for values out of range); NaN gives 0.
int round_clamped(double x, int limit) {
    if (std::isnan(x)) {
        return 0;
    }
    // Half away from zero: 2.5 gives 3, -2.5 gives -3 and 0.4 gives 0; with a limit of 1000, 1e9
    // gives 1000.
    double r = x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    if (r > limit) {
        return limit;
    }
    if (r < -limit) {
        return -limit;
    }
    return static_cast<int>(r);
}

// Takes p off particle_count when alloc_particle put it there.
void uncount_particle(particle *p) {
    // The flag is cleared first, so a second call for the same particle leaves particle_count
    // alone.
    if (p->counted) {
        p->counted = false;
        particle_count--;
    }
}

// GL refuses a point size <= 0 with an error that would end the process at the next check.
bool usable_point_size(float size) {
    return std::isfinite(size) && size > 0.0f;
}

// The texture matrix that turns sprite coordinates by angle about their centre.
Matrix4x4 rotation_about_centre(float angle) {
    Matrix4x4 m;
    m.translate(Vector3(0.5f, 0.5f, 0.0f));
    m.rotate(Vector3(0.0f, 0.0f, angle));
    m.translate(Vector3(-0.5f, -0.5f, 0.0f));
    return m;
}

// The push lets pop_texture_matrix restore the caller's texture matrix; GL_TEXTURE stays the
// current mode, which particle_system::draw puts back at its end.
void push_texture_rotation(float angle) {
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    load_matrix(rotation_about_centre(angle));
}

// Other drawing may have changed the mode since the push.
void pop_texture_matrix() {
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
}

}  // namespace

float frand(float max) {
    return static_cast<float>(static_cast<double>(rand()) * max / RAND_MAX);
}

float rand_range::eval() const {
    if (range == 0.0f) {
        return value;
    }
    // frand(range) lies in [0, range], so subtracting half the range centres it: value 10 with
    // range 4 gives 8 to 12.
    return value + frand(range) - range / 2.0f;
}

Vector3 rand_range3::eval() const {
    // One statement per axis: the draw order must not depend on argument evaluation.
    float vz = z.eval();
    float vy = y.eval();
    float vx = x.eval();
    return Vector3(vx, vy, vz);
}

// ---- particle ----

particle::particle()
    : velocity(0, 0, 0), size(0.0f), size_start(0.0f), size_end(0.0f), counted(false) {
    // An explicit call to particle's own reset, which sets friction, birth and life, the fields
    // the initialiser list leaves out.
    particle::reset();
}

particle::particle(const Vector3 &pos, const Vector3 &vel, float friction, float life)
    : velocity(vel),
      friction(friction),
      size(0.0f),
      size_start(0.0f),
      size_end(0.0f),
      birth(particle_time),
      life(life),
      counted(false) {
    // Time-0 key: get_position(0) and the other time-0 reads in this file see it.
    set_position(pos, 0);
}

// The copy starts uncounted, so freeing or deleting it never lowers particle_count for a particle
// that alloc_particle did not hand out.
particle::particle(const particle &p)
    : xform_node(p),
      velocity(p.velocity),
      friction(p.friction),
      size(p.size),
      size_start(p.size_start),
      size_end(p.size_end),
      birth(p.birth),
      life(p.life),
      counted(false) {}

particle::~particle() = default;

void particle::reset() {
    friction = 1.0f;
    birth = 0.0f;
    life = 0.0f;
}

bool particle::is_alive() const {
    // Strict: a particle whose age equals its life is dead, and a life of 0 is dead at birth.
    return life > particle_time - birth;
}

void particle::update(const Vector3 &gravity) {
    float age = particle_time - birth;
    if (life < age) {
        return;
    }
    // Gravity is added before friction scales: velocity (1, 0, 0), gravity (0, -1, 0) and friction
    // 0.5 give (0.5, -0.5, 0).
    velocity = (velocity + gravity) * friction;
    translate(velocity, 0);
}

// ---- billboard_particle ----

billboard_particle::billboard_particle()
    : tex(nullptr),
      color_start(0, 0, 0, 0),
      color_end(0, 0, 0, 0),
      rot(0.0f),
      angle0(0.0f),
      color(0, 0, 0, 0),
      angle(0.0f) {}

billboard_particle::billboard_particle(const billboard_particle &p) = default;

billboard_particle::~billboard_particle() = default;

void billboard_particle::update(const Vector3 &gravity) {
    particle::update(gravity);
    float age = particle_time - birth;
    if (life < age) {
        return;
    }
    // f runs from 0 at birth to 1 at the end of life: a 2 s life at age 0.5 s gives 0.25, a
    // quarter of the way to the end colour and size.
    float f = age / life;
    color = lerp(color_start, color_end, f);
    size = size_start + (size_end - size_start) * f;
    angle = rot * age + angle0;
}

void billboard_particle::draw() {
    if (per_particle_draw) {
        push_texture_rotation(angle);
    }
    Vector3 pos = get_position(0);
    // Three paths: quads when point sprites are off; a point of its own size when particles rotate
    // or vary in size; otherwise one vertex in the batch that draw opened, and nothing at all when
    // no batch was opened.
    if (!use_point_sprites) {
        // size holds 100 times the half-size, so 50 gives a quad reaching 0.5 units from its
        // centre.
        draw_billboard_quad(pos, color, size / 100.0f);
    } else if (per_particle_draw) {
        if (usable_point_size(size)) {
            glPointSize(size);
            glBegin(GL_POINTS);
            glColor4f(color.x, color.y, color.z, color.w);
            glVertex3f(pos.x, pos.y, pos.z);
            glEnd();
        }
    } else if (point_batch_open) {
        glColor4f(color.x, color.y, color.z, color.w);
        glVertex3f(pos.x, pos.y, pos.z);
    }
    if (per_particle_draw) {
        pop_texture_matrix();
    }
}

// ---- the pool ----

void set_particle_time(unsigned int msec) {
    // Milliseconds through a double: 1500 gives 1.5 s.
    particle_time = static_cast<float>(msec / 1000.0);
}

void set_max_live_particles(int count) {
    max_live_particles = count;
}

void set_max_recycled_particles(int count) {
    max_recycled_particles = count;
}

particle *alloc_particle() {
    // The live cap is checked before the pool is touched, so at the cap a pooled particle stays
    // pooled.
    if (max_live_particles >= 0 && particle_count >= max_live_particles) {
        return nullptr;
    }
    particle *p;
    if (recycle_list.empty()) {
        // A fresh particle is always a billboard_particle; a pooled one is whatever kind was given
        // back.
        p = new billboard_particle;
    } else {
        p = recycle_list.front();
        recycle_list.pop_front();
        recycle_count--;
        // reset restores only friction, birth and life; position, velocity, colours and sizes keep
        // their old values until spawn_one writes them.
        p->reset();
    }
    p->counted = true;
    particle_count++;
    return p;
}

void free_particle(particle *p) {
    uncount_particle(p);
    // A negative cap means no limit; a cap of 0 sends every particle straight to delete.
    bool room = max_recycled_particles < 0 ||
                recycle_count < static_cast<unsigned int>(max_recycled_particles);
    if (room) {
        recycle_list.push_back(p);
        recycle_count++;
    } else {
        delete p;
    }
}

void draw_billboard_quad(const Vector3 &pos, const Vector4 &color, float h) {
    // The push and pop pair around the modelview changes leaves the caller's matrix as it was.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(pos.x, pos.y, pos.z);
    // Keep the translation, drop rotation and scale along x and y: the quad faces the viewer.
    Matrix4x4 m;
    get_matrix(&m);
    // The x and y columns become unit axes while the translation column stays, so the quad lies in
    // the view plane at pos whatever the model rotation.
    m.set_column(Vector4(1, 0, 0, 0), 0);
    m.set_column(Vector4(0, 1, 0, 0), 1);
    load_matrix(m);

    // Lighting is saved and switched off so that the quad takes its colour from glColor4f.
    glPushAttrib(GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glBegin(GL_QUADS);
    glColor4f(color.x, color.y, color.z, color.w);
    glTexCoord2f(0, 0);
    glVertex3f(-h, -h, 0);
    glTexCoord2f(1, 0);
    glVertex3f(h, -h, 0);
    glTexCoord2f(1, 1);
    glVertex3f(h, h, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-h, h, 0);
    glEnd();
    glPopAttrib();
    glPopMatrix();
}

// ---- particle_system ----

particle_system::particle_system(const char *fname)
    : spawning(true),
      visible(true),
      update_interval(0.02f),
      valid(true),
      no_point_sprites(!caps.point_sprites),
      live(0),
      type(PARTICLE_BILLBOARD),
      spawn_carry(0.0f),
      last_update(-1.0f),
      prev_pos(0, 0, 0),
      now(0.0f),
      cur_pos(0, 0, 0),
      global_angle(0.0f),
      halo_angle(0.0f),
      factory(alloc_particle) {
    // A null fname keeps the default parameters and a valid system. Only a failed load marks it
    // invalid, after which update and draw do nothing.
    if (fname && !params.load(fname)) {
        log_error("error loading particle file: %s\n", fname);
        valid = false;
    }
}

// live 0 and last_update -1 match the empty particle list, so the copy's first spawning update
// only records its position and time.
particle_system::particle_system(const particle_system &p)
    : particle(p),
      spawning(p.spawning),
      visible(p.visible),
      update_interval(p.update_interval),
      valid(p.valid),
      no_point_sprites(p.no_point_sprites),
      live(0),
      params(p.params),
      type(p.type),
      spawn_carry(p.spawn_carry),
      last_update(-1.0f),
      prev_pos(p.prev_pos),
      now(p.now),
      cur_pos(p.cur_pos),
      global_angle(p.global_angle),
      halo_angle(p.halo_angle),
      factory(p.factory) {}

particle_system::~particle_system() {
    reset();
}

void particle_system::reset() {
    last_update = -1.0f;
    for (particle *p : particles) {
        // Those counted when handed out must not hold the live cap once deleted.
        uncount_particle(p);
        delete p;
    }
    particles.clear();
    live = 0;
}

bool particle_system::spawn_one(particle *p, const Vector3 &pos, float t) {
    // fmod keeps the sign: a positive product lands in [0, 2 pi), a negative glob_rot gives (-2
    // pi, 0].
    global_angle = std::fmod(params.glob_rot * t, TWO_PI);
    billboard_particle *bp = dynamic_cast<billboard_particle *>(p);
    if (!bp) {
        return false;
    }
    bp->tex = params.tex;
    bp->color_start = params.color_start;
    bp->color_end = params.color_end;
    bp->rot = params.rot;
    bp->angle0 = global_angle;

    Vector3 offset = params.spawn_off.eval();
    Quaternion q = get_rotation(0);
    // The offset, and below the velocity, are drawn in the emitter's frame and turned by its
    // time-0 rotation; the emitter's scaling is copied as well.
    bp->set_position(pos + offset.transformed(q), 0);
    bp->set_rotation(q, 0);
    bp->set_scaling(get_scaling(0), 0);

    bp->size_start = params.psize.eval();
    // A negative psize_end means no change in size: the end size equals the start size just drawn.
    bp->size_end = params.psize_end < 0.0f ? bp->size_start : params.psize_end;
    bp->velocity = params.shoot.eval().transformed(q);
    bp->friction = params.friction;
    bp->birth = t;
    bp->life = params.life.eval();
    return true;
}

void particle_system::update(const Vector3 &) {
    if (!valid) {
        return;
    }
    now = particle_time;
    float elapsed = particle_time - last_update;
    // 0.05 s at the default 0.02 s interval is 2.5 steps, rounded to 3. Under half an interval
    // rounds to 0 and returns without moving last_update, so the time keeps adding up for the next
    // call.
    int steps = round_clamped(static_cast<double>(elapsed) / update_interval, MAX_STEPS_PER_UPDATE);
    if (steps == 0) {
        return;
    }

    // The transform is looked up at whole milliseconds, clamped into int range before the
    // conversion.
    double msec = std::trunc(static_cast<double>(particle_time) * 1000.0);
    msec = std::fmax(std::fmin(msec, INT_MAX), INT_MIN);
    cur_pos = Vector3(0, 0, 0).transformed(get_xform_matrix(static_cast<int>(msec)));
    halo_angle = params.halo_rot * particle_time;
    global_angle = std::fmod(params.glob_rot * particle_time, TWO_PI);

    if (spawning) {
        // Double keeps the product exact; a burst beyond the bound is dropped, carry and all.
        double burst = static_cast<double>(params.birth_rate.eval()) * elapsed;
        int count;
        if (std::fabs(burst) <= MAX_SPAWNS_PER_UPDATE) {
            float x = static_cast<float>(burst);
            count = round_clamped(x, MAX_SPAWNS_PER_UPDATE);
            // Fractions carry over between updates: 20 per second over 0.02 s is a burst of 0.4,
            // which rounds to 0 and carries 0.4; the third such update lifts the carry to 1.2,
            // spawns one and keeps 0.2.
            spawn_carry += x - count;
            if (spawn_carry > 1.0f) {
                spawn_carry -= 1.0f;
                count++;
            } else if (spawn_carry < -1.0f) {
                spawn_carry += 1.0f;
                count--;
            }
        } else {
            // fabs of NaN fails the bound too, and NaN > 0 is false, so a NaN burst spawns
            // nothing.
            count = burst > 0 ? MAX_SPAWNS_PER_UPDATE : 0;
        }
        count = count < MAX_SPAWNS_PER_UPDATE ? count : MAX_SPAWNS_PER_UPDATE;

        // The first spawning update after construction or reset only records where and when the
        // emitter is, so the next update has a path to spread particles along.
        if (last_update < 0.0f) {
            prev_pos = cur_pos;
            last_update = now;
            return;
        }

        if (count > 0) {
            // Spawns are spaced evenly along the path: 4 spawns while the emitter moves from x 0
            // to x 4 are placed at x 0, 1, 2 and 3, with births spaced dt apart from last_update.
            Vector3 step = (cur_pos - prev_pos) / static_cast<float>(count);
            Vector3 pos = prev_pos;
            float dt = elapsed / count;
            float t = last_update;
            for (int i = 0; i < count; i++) {
                // The system's own cap ends this update's spawning; live already includes the
                // particles spawned earlier in this loop.
                if (params.max_particles >= 0 && live >= params.max_particles) {
                    break;
                }
                if (type != PARTICLE_BILLBOARD) {
                    log_error("Only billboarded particles implemented currently");
                    return;
                }
                // A null from the factory, which the default one returns at the live cap, skips
                // this spawn.
                particle *p = factory();
                if (!p) {
                    continue;
                }
                // Billboard fields written into another kind would overrun it.
                if (!spawn_one(p, pos, t)) {
                    free_particle(p);
                    continue;
                }
                live++;
                particles.push_back(p);
                pos += step;
                t += dt;
            }
        }
    }

    // Each particle takes the same number of steps, stopping early once it dies; dead ones go back
    // through free_particle and leave the list, and erase returns the next position so the walk
    // can continue.
    for (auto it = particles.begin(); it != particles.end();) {
        particle *p = *it;
        for (int i = 0; i < steps && p->is_alive(); i++) {
            p->update(params.grav);
        }
        if (p->is_alive()) {
            ++it;
        } else {
            free_particle(p);
            it = particles.erase(it);
            live--;
        }
    }

    last_update = particle_time;
    prev_pos = cur_pos;
}

void particle_system::draw() {
    if (!valid || !visible) {
        return;
    }
    // These library-wide flags steer billboard_particle::draw. Point sprites are used unless the
    // file asks for big particles or the hardware lacks them; each particle draws on its own when
    // particles rotate or sizes vary.
    use_point_sprites = !params.big_particles && !no_point_sprites;
    per_particle_draw = params.rot > 0.0001f || params.psize.range > 0.0001f;
    GLint matrix_mode;
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);

    if (!particles.empty()) {
        bool billboard = type == PARTICLE_BILLBOARD;
        bool texture_pushed = false;
        if (billboard) {
            // One attribute push covers the blend, depth mask, lighting, point and texture state
            // changed below; glPopAttrib undoes all of it.
            glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT |
                         GL_DEPTH_BUFFER_BIT | GL_POINT_BIT);
            glDisable(GL_LIGHTING);
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(params.blend_src, params.blend_dest);
            if (params.tex) {
                if (get_material_mask() & MAT_SETUP_TEXTURES) {
                    params.tex->bind(0);
                }
                // Clamping at the edge stops a sprite's border from sampling texels of the
                // opposite side.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                if (use_point_sprites) {
                    glEnable(GL_POINT_SPRITE);
                    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
                }
                if (!per_particle_draw) {
                    push_texture_rotation(global_angle);
                    texture_pushed = true;
                }
            }
            // The batch uses one point size for every particle, taken from the first in the list;
            // if that size is unusable no batch opens and the sprites draw nothing.
            float size = particles.front()->size;
            if (use_point_sprites && !per_particle_draw && usable_point_size(size)) {
                glPointSize(size);
                glBegin(GL_POINTS);
                point_batch_open = true;
            }
        }

        for (particle *p : particles) {
            p->draw();
        }

        if (billboard) {
            if (point_batch_open) {
                glEnd();
                point_batch_open = false;
            }
            if (texture_pushed) {
                pop_texture_matrix();
            }
            glPopAttrib();
        }
    }

    // The halo is drawn even without particles, at the emitter position from the last update,
    // turned by its own angle, with a size drawn afresh every frame.
    if (params.halo) {
        push_texture_rotation(halo_angle);
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        params.halo->bind(0);
        glDepthMask(GL_FALSE);
        draw_billboard_quad(cur_pos, params.halo_color, params.halo_size.eval() / 100.0f);
        glPopAttrib();
        pop_texture_matrix();
    }
    // The caller's matrix mode, not the texture stack we last touched.
    glMatrixMode(static_cast<GLenum>(matrix_mode));
}

void particle_system::set_particle_factory(particle_factory func) {
    factory = func;
}

void particle_system::set_update_interval(float seconds) {
    // NaN fails both tests and is refused; a zero interval would make update's step count a
    // division by zero.
    if (!(std::isfinite(seconds) && seconds > 0.0f)) {
        log_warning("particle update interval %g refused; keeping %g\n", seconds, update_interval);
        return;
    }
    update_interval = seconds;
}

void particle_system::set_spawning(bool enable) {
    spawning = enable;
}

bool particle_system::get_spawning() const {
    return spawning;
}

void particle_system::set_visible(bool enable) {
    visible = enable;
}

bool particle_system::get_visible() const {
    return visible;
}

void particle_system::set_params(const particle_params &p) {
    params = p;
}

particle_params *particle_system::get_params() {
    return &params;
}

void particle_system::set_particle_type(int type) {
    this->type = type;
}

}  // namespace morva
