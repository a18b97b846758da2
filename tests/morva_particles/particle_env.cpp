/*
 * Gives every particle case the same start. A log callback registered once appends warnings and
 * errors to log_text. SetUp clears that text and sets the particle clock, the live cap and the
 * recycling pool limit before each case.
 */
#include "tests/morva_particles/particle_env.h"

#include "morva/src/base/log.h"

namespace particle_test {

std::string log_text;

namespace {

void keep_message(const char *msg) {
    log_text += msg;
}

}  // namespace

void ParticleTest::SetUp() {
    // Static, so the callback is added once per process however many cases run.
    static bool registered =
        morva::add_log_callback(keep_message, morva::LOG_WARNING | morva::LOG_ERROR);
    ASSERT_TRUE(registered);
    log_text.clear();
    morva::set_particle_time(0);
    morva::set_max_live_particles(-1);
    morva::set_max_recycled_particles(500000);
}

void update_at(morva::particle_system &ps, unsigned int msec) {
    morva::set_particle_time(msec);
    ps.update(Vector3(0, 0, 0));
}

void plain_emitter(morva::particle_system &ps, float birth_rate, float life) {
    morva::particle_params params;
    params.birth_rate = morva::rand_range(birth_rate, 0);
    params.life = morva::rand_range(life, 0);
    params.psize = morva::rand_range(7, 0);
    params.shoot = morva::rand_range3(morva::rand_range(0, 0), morva::rand_range(1, 0),
                                      morva::rand_range(0, 0));
    params.friction = 1.0f;
    ps.set_params(params);
}

}  // namespace particle_test
