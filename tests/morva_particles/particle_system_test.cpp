// Emitting, stepping, recycling and the random draws of particle systems, without GL.
#include "morva/src/scene/particle_system.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "math/quaternion.h"
#include "tests/morva_particles/particle_env.h"

namespace {

using morva::particle;
using morva::particle_system;
using morva::rand_range;
using morva::rand_range3;
using particle_test::ParticleTest;
using particle_test::plain_emitter;
using particle_test::update_at;

struct edge_case {
    const char *name;
    float birth_rate;
    float life;
    float interval;
    int max_particles;
    int max_live;
    std::vector<unsigned int> times;  // msec of each update
    std::vector<int> live;            // after each update
    std::vector<float> carry;
    std::vector<float> first_steps;  // steps of the first particle in the list; -1: none
};

TEST_F(ParticleTest, EdgeCases) {
    const edge_case cases[] = {
        {"first update only records; rate 20 for half a second spawns 10",
         20,
         1,
         0.02f,
         -1,
         -1,
         {0, 500},
         {0, 10},
         {0, 0},
         {-1, 25}},
        {"rate 3: remainders carry and pass -1",
         3,
         10,
         0.02f,
         -1,
         -1,
         {0, 500, 1000, 1500},
         {0, 2, 4, 5},
         {0, -0.5f, -1, -0.5f},
         {-1, 25, 50, 75}},
        {"2.5 steps round up, 0.4 to none",
         4,
         10,
         0.25f,
         -1,
         -1,
         {0, 1000, 1625, 1725},
         {0, 4, 7, 7},
         {0, 0, -0.5f, -0.5f},
         {-1, 4, 7, 7}},
        {"a short update consumes no time",
         8,
         10,
         0.25f,
         -1,
         -1,
         {0, 1000, 1100, 1375},
         {0, 8, 8, 11},
         {0, 0, 0, 0},
         {-1, 4, 4, 6}},
        {"max_particles 5 caps the system",
         100,
         10,
         0.02f,
         5,
         -1,
         {0, 500, 1000},
         {0, 5, 5},
         {0, 0, 0},
         {-1, 25, 50}},
        {"a live cap of 0 spawns nothing",
         100,
         10,
         0.02f,
         -1,
         0,
         {0, 500},
         {0, 0},
         {0, 0},
         {-1, -1}},
        {"the dead leave the list",
         10,
         0.25f,
         0.02f,
         -1,
         -1,
         {0, 500, 1000},
         {0, 2, 2},
         {0, 0, 0},
         {-1, 25, 25}},
    };
    for (const edge_case &c : cases) {
        SCOPED_TRACE(c.name);
        int count_before = morva::particle_count;
        {
            morva::set_particle_time(0);
            morva::set_max_live_particles(c.max_live);
            particle_system ps;
            plain_emitter(ps, c.birth_rate, c.life);
            ps.get_params()->max_particles = c.max_particles;
            ps.set_update_interval(c.interval);
            for (size_t i = 0; i < c.times.size(); i++) {
                SCOPED_TRACE(testing::Message() << "update at " << c.times[i] << " ms");
                update_at(ps, c.times[i]);
                EXPECT_EQ(ps.live, c.live[i]);
                EXPECT_EQ(static_cast<int>(ps.particles.size()), ps.live);
                EXPECT_FLOAT_EQ(ps.spawn_carry, c.carry[i]);
                float steps = ps.particles.empty() ? -1 : ps.particles.front()->get_position(0).y;
                EXPECT_NEAR(steps, c.first_steps[i], 1e-4f);
                for (particle *p : ps.particles) {
                    // A negative psize_end keeps the start size for life.
                    EXPECT_EQ(p->size_start, 7);
                    EXPECT_EQ(p->size_end, 7);
                }
            }
        }
        EXPECT_EQ(morva::particle_count, count_before);
    }
}

TEST_F(ParticleTest, SpawnsSpreadEvenlyAlongThePathAndTheTime) {
    particle_system ps;
    plain_emitter(ps, 20, 1);
    ps.set_position(Vector3(0, 0, 0), 0);
    ps.set_position(Vector3(10, 0, 0), 500);
    update_at(ps, 0);
    update_at(ps, 500);
    ASSERT_EQ(ps.live, 10);
    int i = 0;
    for (particle *p : ps.particles) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(p->get_position(0).x, i, 1e-4f);
        EXPECT_NEAR(p->birth, 0.05f * i, 1e-5f);
        i++;
    }
}

TEST_F(ParticleTest, ResetDeletesTheParticlesAndStartsOver) {
    particle_system ps;
    plain_emitter(ps, 20, 10);
    update_at(ps, 0);
    update_at(ps, 500);
    ASSERT_EQ(ps.live, 10);
    int count = morva::particle_count;
    unsigned int pooled = morva::recycle_count;

    ps.reset();
    EXPECT_TRUE(ps.particles.empty());
    EXPECT_EQ(ps.live, 0);
    EXPECT_EQ(ps.last_update, -1);
    // Deleted, not pooled, and off the live count, so the library cap does not fill up.
    EXPECT_EQ(morva::recycle_count, pooled);
    EXPECT_EQ(morva::particle_count, count - 10);

    // Again a first update: nothing spawned, the time recorded.
    update_at(ps, 1000);
    EXPECT_EQ(ps.live, 0);
    EXPECT_EQ(ps.last_update, 1.0f);
    update_at(ps, 1500);
    EXPECT_EQ(ps.live, 10);
}

TEST_F(ParticleTest, CopyTakesTheSettingsButNoParticles) {
    particle_system ps;
    plain_emitter(ps, 20, 10);
    ps.set_update_interval(0.05f);
    ps.set_visible(false);
    ps.get_params()->max_particles = 7;
    update_at(ps, 0);
    update_at(ps, 500);
    ASSERT_EQ(ps.live, 7);

    particle_system copy(ps);
    EXPECT_TRUE(copy.particles.empty());
    EXPECT_EQ(copy.live, 0);
    EXPECT_EQ(copy.last_update, -1);
    EXPECT_EQ(copy.update_interval, 0.05f);
    EXPECT_FALSE(copy.get_visible());
    EXPECT_EQ(copy.params.max_particles, 7);
    EXPECT_EQ(copy.params.birth_rate.value, 20);
    EXPECT_EQ(ps.live, 7);
    // Both systems are destroyed here, each deleting only its own particles.
}

TEST_F(ParticleTest, BillboardFollowsItsAgeAndStopsWhenDead) {
    morva::billboard_particle p;
    p.set_position(Vector3(0, 0, 0), 0);
    p.velocity = Vector3(1, 0, 0);
    p.friction = 0.5f;
    p.birth = 1;
    p.life = 2;
    p.size_start = 10;
    p.size_end = 20;
    p.color_start = Vector4(1, 0, 0, 1);
    p.color_end = Vector4(0, 0, 1, 0);
    p.rot = 2;
    p.angle0 = 0.25f;

    morva::set_particle_time(1500);  // age 0.5 of a life of 2
    p.update(Vector3(1, 2, 0));
    EXPECT_EQ(p.velocity.x, 1);  // (1 + 1) x 0.5
    EXPECT_EQ(p.velocity.y, 1);
    EXPECT_EQ(p.get_position(0).x, 1);
    EXPECT_EQ(p.size, 12.5f);
    EXPECT_EQ(p.color.x, 0.75f);
    EXPECT_EQ(p.color.z, 0.25f);
    EXPECT_EQ(p.color.w, 0.75f);
    EXPECT_EQ(p.angle, 1.25f);
    EXPECT_TRUE(p.is_alive());

    morva::set_particle_time(3500);  // past its life: nothing moves or changes
    EXPECT_FALSE(p.is_alive());
    p.update(Vector3(1, 2, 0));
    EXPECT_EQ(p.get_position(0).x, 1);
    EXPECT_EQ(p.size, 12.5f);
}

// Random values: rand() scaled by the real RAND_MAX, drawn in a fixed order.
float replayed(int r, float value, float range) {
    return value + static_cast<float>(static_cast<double>(r) * range / RAND_MAX) - range / 2.0f;
}

TEST_F(ParticleTest, RandomDrawsFollowTheReplayedSequence) {
    const unsigned int SEED = 4242;
    srand(SEED);
    std::vector<int> seq;
    for (int i = 0; i < 32; i++) {
        seq.push_back(rand());
    }

    particle_system ps;
    morva::particle_params params;
    params.birth_rate = rand_range(2, 0.001f);
    params.spawn_off = rand_range3(rand_range(1, 0.5f), rand_range(2, 0.25f), rand_range(3, 2));
    params.psize = rand_range(8, 4);
    params.shoot = rand_range3(rand_range(0.1f, 0.02f), rand_range(0, 0), rand_range(-1, 1));
    params.life = rand_range(5, 1);
    params.friction = 1.0f;
    ps.set_params(params);
    ps.set_update_interval(1.0f);

    srand(SEED);
    update_at(ps, 0);     // one birth-rate draw
    update_at(ps, 1000);  // one more, then 2 particles, each stepped once
    ASSERT_EQ(ps.live, 2);

    size_t next = 2;  // after the two birth-rate draws
    for (particle *p : ps.particles) {
        SCOPED_TRACE(next);
        // spawn_off z, y, x; psize; shoot z (y has range 0: no draw), x; life.
        float off_z = replayed(seq[next++], 3, 2);
        float off_y = replayed(seq[next++], 2, 0.25f);
        float off_x = replayed(seq[next++], 1, 0.5f);
        float size = replayed(seq[next++], 8, 4);
        float vel_z = replayed(seq[next++], -1, 1);
        float vel_x = replayed(seq[next++], 0.1f, 0.02f);
        float life = replayed(seq[next++], 5, 1);
        EXPECT_NEAR(p->size_start, size, 1e-5f);
        EXPECT_NEAR(p->life, life, 1e-5f);
        EXPECT_NEAR(p->velocity.x, vel_x, 1e-6f);
        EXPECT_EQ(p->velocity.y, 0);
        EXPECT_NEAR(p->velocity.z, vel_z, 1e-6f);
        Vector3 pos = p->get_position(0);
        EXPECT_NEAR(pos.x, off_x + vel_x, 1e-5f);
        EXPECT_NEAR(pos.y, off_y, 1e-5f);
        EXPECT_NEAR(pos.z, off_z + vel_z, 1e-5f);
    }
    // Nothing else drew a number.
    EXPECT_EQ(rand(), seq[next]);
}

TEST_F(ParticleTest, RandRanges) {
    srand(7);
    int first = rand();
    srand(7);
    // A range of exactly 0 gives the value and draws nothing.
    EXPECT_EQ(rand_range(0.3f, 0).eval(), 0.3f);
    EXPECT_EQ(rand(), first);

    float lo = 2, hi = 0;
    for (int i = 0; i < 2000; i++) {
        float v = rand_range(1, 2).eval();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 2.0f);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    // Spread over the whole interval, not squeezed into a corner of it.
    EXPECT_LT(lo, 0.05f);
    EXPECT_GT(hi, 1.95f);
}

// A particle kind the spawner knows nothing about: smaller than a billboard particle.
class bare_particle : public particle {
public:
    void draw() override {}
};

int bare_made = 0;

particle *make_bare() {
    bare_made++;
    return new bare_particle;
}

TEST_F(ParticleTest, ForeignParticlesAreGivenBackUnwritten) {
    morva::set_max_recycled_particles(0);  // deleted, not pooled for later cases
    particle_system ps;
    plain_emitter(ps, 20, 10);
    ps.set_particle_factory(make_bare);
    int count = morva::particle_count;
    update_at(ps, 0);
    update_at(ps, 500);
    EXPECT_EQ(bare_made, 10);
    EXPECT_EQ(ps.live, 0);
    EXPECT_TRUE(ps.particles.empty());
    EXPECT_EQ(morva::particle_count, count);
}

// A factory of our own: nothing it makes goes through alloc_particle's count.
particle *make_own() {
    return new morva::billboard_particle;
}

// Systems fed by another factory let particles die (to the pool), are reset and destroyed:
// the library-wide count ends where it began, and the live cap still holds after.
TEST_F(ParticleTest, CustomFactoryParticlesLeaveTheCountAndTheCap) {
    const int start = morva::particle_count;
    {
        particle_system dying, lasting;
        plain_emitter(dying, 20, 0.25f);
        plain_emitter(lasting, 20, 10);
        dying.set_particle_factory(make_own);
        lasting.set_particle_factory(make_own);
        for (unsigned int msec : {0u, 500u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "update at " << msec << " ms");
            update_at(dying, msec);
            update_at(lasting, msec);
            EXPECT_EQ(morva::particle_count, start);
        }
        ASSERT_EQ(lasting.live, 20);
        ASSERT_LT(dying.live, 10);  // some died and went to the pool
        lasting.reset();
        EXPECT_EQ(morva::particle_count, start);
        update_at(lasting, 1500);
        update_at(lasting, 2000);
        ASSERT_EQ(lasting.live, 10);
    }
    EXPECT_EQ(morva::particle_count, start);

    // Three more than are out: a default system gets exactly three, pooled ones or new.
    morva::set_max_live_particles(start + 3);
    particle_system capped;
    plain_emitter(capped, 20, 10);
    update_at(capped, 2000);
    update_at(capped, 2500);
    EXPECT_EQ(capped.live, 3);
    EXPECT_EQ(morva::particle_count, start + 3);
}

// The spawn offset and the velocity turn with the emitter's world rotation; each particle
// takes that rotation and the emitter's world scaling as its own keys.
TEST_F(ParticleTest, SpawnsTurnAndScaleWithTheEmitter) {
    const float HALF_PI = 1.57079632679f;
    struct Case {
        const char *what;
        bool from_parent;
        Vector3 scaling;
    };
    const Case cases[] = {
        {"the emitter turned and scaled", false, Vector3(2, 3, 4)},
        {"its parent turned and scaled", true, Vector3(5, 6, 7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        morva::xform_node parent;
        particle_system ps;
        morva::particle_params params;
        params.birth_rate = rand_range(1, 0);
        params.life = rand_range(10, 0);
        params.spawn_off = rand_range3(rand_range(1, 0), rand_range(0, 0), rand_range(0.5f, 0));
        params.shoot = rand_range3(rand_range(0, 0), rand_range(2, 0), rand_range(0, 0));
        params.friction = 1.0f;
        ps.set_params(params);
        ps.set_update_interval(1.0f);
        morva::xform_node &turned = c.from_parent ? parent : ps;
        turned.set_rotation(HALF_PI, Vector3(0, 0, 1), 0);
        turned.set_scaling(c.scaling, 0);
        if (c.from_parent) {
            parent.add_child(&ps);
        }

        update_at(ps, 0);
        update_at(ps, 1000);  // one particle at the origin, stepped once
        ASSERT_EQ(ps.live, 1);
        particle *p = ps.particles.front();
        // A quarter turn about z: the offset (1, 0, 0.5) becomes (0, 1, 0.5), the velocity
        // (0, 2, 0) becomes (-2, 0, 0).
        Vector3 vel = p->velocity;
        EXPECT_NEAR(vel.x, -2, 1e-5f);
        EXPECT_NEAR(vel.y, 0, 1e-5f);
        EXPECT_NEAR(vel.z, 0, 1e-5f);
        Vector3 pos = p->get_position(0);
        EXPECT_NEAR(pos.x, -2, 1e-5f);
        EXPECT_NEAR(pos.y, 1, 1e-5f);
        EXPECT_NEAR(pos.z, 0.5f, 1e-5f);
        Quaternion q = p->get_node_rotation(0);
        EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
        EXPECT_NEAR(q.v.z, std::sqrt(0.5f), 1e-6f);
        Vector3 s = p->get_node_scaling(0);
        EXPECT_EQ(s.x, c.scaling.x);
        EXPECT_EQ(s.y, c.scaling.y);
        EXPECT_EQ(s.z, c.scaling.z);
    }
}

TEST_F(ParticleTest, OtherParticleTypesStopTheUpdate) {
    particle_system ps;
    plain_emitter(ps, 20, 10);
    update_at(ps, 0);
    update_at(ps, 500);
    ASSERT_EQ(ps.live, 10);
    ps.set_particle_type(2);
    update_at(ps, 1000);
    EXPECT_NE(particle_test::log_text.find("Only billboarded particles implemented currently"),
              std::string::npos);
    // Neither stepped nor timed.
    EXPECT_EQ(ps.live, 10);
    EXPECT_EQ(ps.last_update, 0.5f);
    EXPECT_NEAR(ps.particles.front()->get_position(0).y, 25, 1e-4f);
}

TEST_F(ParticleTest, PoolRecyclesFirstInFirstOut) {
    // Empty the pool of what earlier cases left, then two fresh particles.
    std::vector<particle *> held;
    while (morva::recycle_count > 0) {
        held.push_back(morva::alloc_particle());
    }
    particle *first = morva::alloc_particle();
    particle *second = morva::alloc_particle();
    ASSERT_TRUE(first && second);
    int count = morva::particle_count;

    first->friction = 0.5f;
    first->life = 3;
    first->birth = 2;
    morva::free_particle(first);
    morva::free_particle(second);
    EXPECT_EQ(morva::recycle_count, 2u);
    EXPECT_EQ(morva::particle_count, count - 2);

    EXPECT_EQ(morva::alloc_particle(), first);
    EXPECT_EQ(first->friction, 1);
    EXPECT_EQ(first->life, 0);
    EXPECT_EQ(first->birth, 0);
    EXPECT_EQ(morva::alloc_particle(), second);
    EXPECT_EQ(morva::particle_count, count);

    // A full pool deletes (the sanitizer build sees the delete); a negative cap is no cap.
    morva::set_max_recycled_particles(1);
    morva::free_particle(first);
    morva::free_particle(second);
    EXPECT_EQ(morva::recycle_count, 1u);
    morva::set_max_recycled_particles(-1);
    for (int i = 0; i < 3; i++) {
        held.push_back(morva::alloc_particle());
    }
    for (particle *p : held) {
        morva::free_particle(p);
    }
    EXPECT_EQ(morva::recycle_count, held.size());
    EXPECT_EQ(morva::particle_count, count - 2 - static_cast<int>(held.size()) + 3);

    // At the live cap the factory gives nothing.
    morva::set_max_live_particles(morva::particle_count);
    EXPECT_EQ(morva::alloc_particle(), nullptr);
    // The pool stays filled to the end of the process: it must not count as a leak.
}

TEST_F(ParticleTest, BadUpdateIntervalsAreRefused) {
    const float bad[] = {0.0f, -0.02f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float seconds : bad) {
        SCOPED_TRACE(seconds);
        particle_test::log_text.clear();
        particle_system ps;
        ps.set_update_interval(0.1f);
        ps.set_update_interval(seconds);
        EXPECT_EQ(ps.update_interval, 0.1f);
        EXPECT_NE(particle_test::log_text.find("update interval"), std::string::npos);
    }
}

struct burst_case {
    const char *name;
    float birth_rate;
    float life;
    unsigned int second_update;  // msec
    int max_particles;
};

// Rates and pauses whose counts overflow an int, or are not numbers at all: spawning and
// stepping stay bounded and the carry stays a number.
TEST_F(ParticleTest, HugeAndNonFiniteCountsAreBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    const burst_case cases[] = {
        {"an hour's pause", 1000, 0.5f, 3600u * 1000u, -1},
        {"an hour's pause, long lives", 1000, 1e9f, 3600u * 1000u, 10},
        {"the clock at its end", 1, 1e9f, UINT_MAX, -1},
        {"an enormous rate", 1e30f, 0.5f, 500, -1},
        {"an infinite rate", inf, 0.5f, 500, -1},
        {"a rate that is not a number", std::numeric_limits<float>::quiet_NaN(), 0.5f, 500, -1},
        {"a negative rate", -1e30f, 0.5f, 500, -1},
    };
    for (const burst_case &c : cases) {
        SCOPED_TRACE(c.name);
        particle_system ps;
        plain_emitter(ps, c.birth_rate, c.life);
        ps.get_params()->max_particles = c.max_particles;
        update_at(ps, 0);
        update_at(ps, c.second_update);
        EXPECT_LE(ps.live, morva::MAX_SPAWNS_PER_UPDATE);
        for (particle *p : ps.particles) {
            ASSERT_LE(p->get_position(0).y, morva::MAX_STEPS_PER_UPDATE);
        }
        EXPECT_TRUE(std::isfinite(ps.spawn_carry));
        EXPECT_EQ(ps.last_update, morva::particle_time);
    }
}

TEST_F(ParticleTest, SetParticleTimeDividesInFloatingPoint) {
    morva::set_particle_time(1500);
    EXPECT_EQ(morva::particle_time, 1.5f);
    morva::set_particle_time(1);
    EXPECT_EQ(morva::particle_time, 0.001f);
}

}  // namespace
