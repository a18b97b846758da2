// Gradient noise in one, two and three dimensions over a lattice of 256 gradients, its fractal
// sums, and the Park-Miller generator that fills the noise tables.
//
// The tables are built from a fixed generator state by the first noise call, exactly once even
// when that call comes from several threads at once, so the noise is the same on every run.
// After that every noise function only reads them and may run on any thread.
#ifndef MATH_NOISE_H_
#define MATH_NOISE_H_

#include "math/vector.h"

// The lattice: entries 0 to 255, then entries 0 to 257 repeated, so that a permutation value
// plus a lattice index never leaves the table.
constexpr int NOISE_TABLE_SIZE = 514;

// The module's own generator state; starts at 1 and only park_miller_rand advances it.
extern unsigned int park_miller_state;
// Zero until the first noise call, then read-only.
extern int noise_perm[NOISE_TABLE_SIZE];
extern float noise_grad1[NOISE_TABLE_SIZE];
extern Vector2 noise_grad2[NOISE_TABLE_SIZE];  // unit gradients
extern Vector3 noise_grad3[NOISE_TABLE_SIZE];  // unit gradients
extern bool noise_ready;

// The Park-Miller minimal standard generator (16807 modulo 2^31 - 1): the next number of the
// sequence whose state is *state, in 0 to 32767. A state of 0 is first replaced by 123459876.
int park_miller_rand_r(unsigned int *state);
// From park_miller_state: one thread at a time.
int park_miller_rand();

// Each coordinate is quantised by x + 4096 held as a float. A coordinate beyond the integer
// range is a lattice point; a non-finite one gives not-a-number.
float perlin_noise1(float x);
float perlin_noise2(float x, float y);
float perlin_noise3(float x, float y, float z);

// Sums over octaves i = 0 .. octaves-1 of noise(p 2^i) / 2^i; turbulence of its absolute value.
float fbm1(float x, int octaves);
float fbm2(float x, float y, int octaves);
float fbm3(float x, float y, float z, int octaves);
float turbulence1(float x, int octaves);
float turbulence2(float x, float y, int octaves);
float turbulence3(float x, float y, float z, int octaves);

#endif  // MATH_NOISE_H_
