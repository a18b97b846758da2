#include "math/noise.h"

#include <cmath>
#include <utility>

#include "math/curves.h"

unsigned int park_miller_state = 1;
int noise_perm[NOISE_TABLE_SIZE];
float noise_grad1[NOISE_TABLE_SIZE];
Vector2 noise_grad2[NOISE_TABLE_SIZE];
Vector3 noise_grad3[NOISE_TABLE_SIZE];
bool noise_ready = false;

int park_miller_rand_r(unsigned int *state) {
    if (*state == 0) {
        *state = 123459876;
    }
    // Schrage's form of 16807 s mod (2^31 - 1), without 64-bit products.
    unsigned int s = *state;
    unsigned int hi = s / 127773;
    unsigned int lo = s % 127773;
    int t = 16807 * static_cast<int>(lo) - 2836 * static_cast<int>(hi);
    if (t < 0) {
        t += 2147483647;
    }
    *state = static_cast<unsigned int>(t);
    return t % 32768;
}

int park_miller_rand() {
    return park_miller_rand_r(&park_miller_state);
}

namespace {

constexpr int kLatticeMask = 255;
constexpr int kLatticeSize = 256;

// A gradient component: a multiple of 1/256 in -1 to 255/256.
float draw_component() {
    return static_cast<float>(park_miller_rand() % 512 - 256) / 256;
}

// The draws are sequenced one statement at a time: the order of arguments in a call is not.
void init_noise_tables() {
    for (int i = 0; i < kLatticeSize; i++) {
        noise_perm[i] = i;
        noise_grad1[i] = draw_component();
        Vector2 g2;
        g2.x = draw_component();
        g2.y = draw_component();
        noise_grad2[i] = g2.normalized();
        Vector3 g3;
        g3.x = draw_component();
        g3.y = draw_component();
        g3.z = draw_component();
        noise_grad3[i] = g3.normalized();
    }
    for (int i = 0; i < kLatticeSize; i++) {
        int j = park_miller_rand() % kLatticeSize;
        std::swap(noise_perm[i], noise_perm[j]);
    }
    for (int i = 0; i < kLatticeSize + 2; i++) {
        noise_perm[kLatticeSize + i] = noise_perm[i];
        noise_grad1[kLatticeSize + i] = noise_grad1[i];
        noise_grad2[kLatticeSize + i] = noise_grad2[i];
        noise_grad3[kLatticeSize + i] = noise_grad3[i];
    }
    noise_ready = true;
}

// A function-local static is built once, and concurrent first callers wait for it.
void ensure_noise_tables() {
    static const bool built = (init_noise_tables(), true);
    (void)built;
}

// One axis of a lattice cell: the two lattice indices, the offsets from both cell corners
// and the smoothing weight.
struct Axis {
    int b0, b1;
    float r0, r1;
    float s;
};

Axis lattice_axis(float x) {
    float t = x + 4096;
    int n = 0;
    if (std::fabs(t) < 2147483648.0f) {
        n = static_cast<int>(t);
    } else if (std::isfinite(t)) {
        // Past the int range every float is a whole number: a lattice point, of which only the
        // low eight bits of the cell number matter. Converting t itself would be undefined.
        n = static_cast<int>(std::fmod(t, 256.0f));
        t = static_cast<float>(n);
    } else {
        t = NAN;  // no cell holds an infinite or NaN coordinate
    }
    Axis a;
    a.b0 = n & kLatticeMask;
    a.b1 = (a.b0 + 1) & kLatticeMask;
    a.r0 = t - static_cast<float>(n);
    a.r1 = a.r0 - 1;
    a.s = a.r0 * a.r0 * (3 - 2 * a.r0);
    return a;
}

// The permuted indices of the four corners of an (x, y) cell: bXY for corner (bX, bY).
struct Corners {
    int b00, b10, b01, b11;
};

Corners corners(const Axis &ax, const Axis &ay) {
    int i = noise_perm[ax.b0];
    int j = noise_perm[ax.b1];
    return {noise_perm[i + ay.b0], noise_perm[j + ay.b0], noise_perm[i + ay.b1],
            noise_perm[j + ay.b1]};
}

}  // namespace

float perlin_noise1(float x) {
    ensure_noise_tables();
    Axis ax = lattice_axis(x);
    float u = ax.r0 * noise_grad1[noise_perm[ax.b0]];
    float v = ax.r1 * noise_grad1[noise_perm[ax.b1]];
    return lerp(u, v, ax.s);
}

float perlin_noise2(float x, float y) {
    ensure_noise_tables();
    Axis ax = lattice_axis(x);
    Axis ay = lattice_axis(y);
    Corners c = corners(ax, ay);
    const Vector2 *g = noise_grad2;
    float a = lerp(dot_product(g[c.b00], Vector2(ax.r0, ay.r0)),
                   dot_product(g[c.b10], Vector2(ax.r1, ay.r0)), ax.s);
    float b = lerp(dot_product(g[c.b01], Vector2(ax.r0, ay.r1)),
                   dot_product(g[c.b11], Vector2(ax.r1, ay.r1)), ax.s);
    return lerp(a, b, ay.s);
}

float perlin_noise3(float x, float y, float z) {
    ensure_noise_tables();
    Axis ax = lattice_axis(x);
    Axis ay = lattice_axis(y);
    Axis az = lattice_axis(z);
    Corners c = corners(ax, ay);
    const Vector3 *g = noise_grad3;
    // The face of the cell at one z corner: bz is its lattice index, rz the offset from it.
    auto face = [&](int bz, float rz) {
        float a = lerp(dot_product(g[c.b00 + bz], Vector3(ax.r0, ay.r0, rz)),
                       dot_product(g[c.b10 + bz], Vector3(ax.r1, ay.r0, rz)), ax.s);
        float b = lerp(dot_product(g[c.b01 + bz], Vector3(ax.r0, ay.r1, rz)),
                       dot_product(g[c.b11 + bz], Vector3(ax.r1, ay.r1, rz)), ax.s);
        return lerp(a, b, ay.s);
    };
    return lerp(face(az.b0, az.r0), face(az.b1, az.r1), az.s);
}

namespace {

// The octave sums of both fractal kinds: noise(p f) / f, or its absolute value.
template <class Noise>
float octave_sum(int octaves, bool absolute, Noise noise) {
    float sum = 0;
    float f = 1;
    for (int i = 0; i < octaves; i++) {
        float n = noise(f) / f;
        sum += absolute ? std::fabs(n) : n;
        f *= 2;
    }
    return sum;
}

float octave_sum1(float x, int octaves, bool absolute) {
    return octave_sum(octaves, absolute, [=](float f) { return perlin_noise1(x * f); });
}

float octave_sum2(float x, float y, int octaves, bool absolute) {
    return octave_sum(octaves, absolute, [=](float f) { return perlin_noise2(x * f, y * f); });
}

float octave_sum3(float x, float y, float z, int octaves, bool absolute) {
    return octave_sum(octaves, absolute,
                      [=](float f) { return perlin_noise3(x * f, y * f, z * f); });
}

}  // namespace

float fbm1(float x, int octaves) {
    return octave_sum1(x, octaves, false);
}
float fbm2(float x, float y, int octaves) {
    return octave_sum2(x, y, octaves, false);
}
float fbm3(float x, float y, float z, int octaves) {
    return octave_sum3(x, y, z, octaves, false);
}
float turbulence1(float x, int octaves) {
    return octave_sum1(x, octaves, true);
}
float turbulence2(float x, float y, int octaves) {
    return octave_sum2(x, y, octaves, true);
}
float turbulence3(float x, float y, float z, int octaves) {
    return octave_sum3(x, y, z, octaves, true);
}
