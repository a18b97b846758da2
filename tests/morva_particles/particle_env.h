// What the particle tests share: the library-wide particle state put back before each case,
// and a record of the log.
#ifndef TESTS_MORVA_PARTICLES_PARTICLE_ENV_H_
#define TESTS_MORVA_PARTICLES_PARTICLE_ENV_H_

#include <gtest/gtest.h>

#include <string>

#include "morva/src/scene/particle_system.h"

namespace particle_test {

// Every warning and error since the case began, joined.
extern std::string log_text;

// The clock at 0 and no cap on live particles; the pool, whose contents carry over from case
// to case as in a running program, keeps them.
class ParticleTest : public testing::Test {
protected:
    void SetUp() override;
};

// Steps the clock to each time and updates the system once there.
void update_at(morva::particle_system &ps, unsigned int msec);

// A system that emits along +y one unit per step, with no friction, gravity or ranges, so a
// particle's y counts its steps.
void plain_emitter(morva::particle_system &ps, float birth_rate, float life);

}  // namespace particle_test

#endif  // TESTS_MORVA_PARTICLES_PARTICLE_ENV_H_
