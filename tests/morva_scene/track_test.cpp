/*
 * Tests track<T> keyframe tracks for Vector3 and Quaternion values. add_key keeps the keys sorted
 * by time, with at most one key per time. evaluate picks a value between keys by the interpolation
 * mode and handles times outside the keys by the extrapolation mode. With no keys it returns the
 * value last given to reset. The tests also cover the lookup helpers get_key, find_key, search_key
 * and get_key_interval, which return pointers into the stored keys.
 */
#include "morva/src/scene/track.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/math/expect.h"
#include "tests/morva_mesh/expect_vec.h"

namespace {

using morva::track;
using morva::track_key;

// Keys a = (0, 0, 0) at 0 and b = (100, 200, 0) at 100: the value at t in between is
// (t, 2t, 0).
track<Vector3> two_keys(int interp, int extrap) {
    track<Vector3> trk;
    trk.add_key(track_key<Vector3>(Vector3(0, 0, 0), 0));
    trk.add_key(track_key<Vector3>(Vector3(100, 200, 0), 100));
    // The modes are plain ints, so callers can pass values outside the named constants; the tests
    // below use this to check the fallback behaviour.
    trk.set_interpolator(interp);
    trk.set_extrapolator(extrap);
    return trk;
}

// Without keys, evaluate ignores the time and returns the reset value: a zero vector or a default
// Quaternion at first, then whatever reset was given. Both key lookups return null.
TEST(Track, WithoutKeysGivesItsValue) {
    track<Vector3> pos;
    track<Quaternion> rot;
    expect_vec(pos.evaluate(123), 0, 0, 0, 0);
    ExpectNear(Quaternion(), rot.evaluate(-5), 0);
    pos.reset(Vector3(1, 2, 3));
    expect_vec(pos.evaluate(0), 1, 2, 3, 0);
    EXPECT_EQ(pos.get_key(0), nullptr);
    EXPECT_EQ(pos.find_key(0), nullptr);
}

// A lone key holds for every mode, including unknown ones, and at the extreme int times, so repeat
// has no zero-length period to divide by.
TEST(Track, OneKeyHoldsEverywhereInEveryMode) {
    for (int interp : {0, 1, 2, 7}) {
        for (int extrap : {0, 1, -3}) {
            track<Vector3> trk;
            trk.add_key(track_key<Vector3>(Vector3(4, 5, 6), 50));
            trk.set_interpolator(interp);
            trk.set_extrapolator(extrap);
            for (int t : {INT_MIN, -1000, 49, 50, 51, INT_MAX}) {
                expect_vec(trk.evaluate(t), 4, 5, 6, 0);
            }
        }
    }
}

// Only x is stored, because both keys lie on the line y = 2x.
struct eval_case {
    int interp, extrap, time;
    float x;  // y is always 2x
};

// Repeat wraps by the span of the keys, here 100: 150 gives 50, -30 gives 70 and 200 gives 0. A
// time equal to the last key is not wrapped. INT_MIN is congruent to 52 mod 100 and INT_MAX to 47,
// and -2000000030 is congruent to 70.
const eval_case eval_cases[] = {
    {morva::INTERP_LINEAR, morva::EXTRAP_CLAMP, 25, 25},
    {morva::INTERP_LINEAR, morva::EXTRAP_CLAMP, -5, 0},
    {morva::INTERP_LINEAR, morva::EXTRAP_CLAMP, 150, 100},
    {morva::INTERP_STEP, morva::EXTRAP_CLAMP, 99, 0},
    {morva::INTERP_STEP, morva::EXTRAP_CLAMP, 100, 100},
    {5, morva::EXTRAP_CLAMP, 60, 0},  // unknown modes step
    {morva::INTERP_LINEAR, morva::EXTRAP_REPEAT, 150, 50},
    {morva::INTERP_LINEAR, morva::EXTRAP_REPEAT, -30, 70},
    {morva::INTERP_LINEAR, morva::EXTRAP_REPEAT, 100, 100},  // the last key is in range
    {morva::INTERP_LINEAR, morva::EXTRAP_REPEAT, 200, 0},
    {morva::INTERP_LINEAR, 9, 150, 100},  // unknown modes clamp
    // Far times wrap in one step, without loops or overflow.
    {morva::INTERP_LINEAR, morva::EXTRAP_REPEAT, INT_MIN, 52},
    {morva::INTERP_LINEAR, morva::EXTRAP_REPEAT, INT_MAX, 47},
    {morva::INTERP_LINEAR, morva::EXTRAP_REPEAT, -2000000030, 70},
};

// Each case builds a fresh track. The 1e-4 tolerance absorbs float rounding in the wrapped and
// interpolated values.
TEST(Track, InterpolationAndExtrapolationModes) {
    for (const eval_case &c : eval_cases) {
        SCOPED_TRACE(testing::Message()
                     << "interp " << c.interp << " extrap " << c.extrap << " time " << c.time);
        track<Vector3> trk = two_keys(c.interp, c.extrap);
        expect_vec(trk.evaluate(c.time), c.x, 2 * c.x, 0, 1e-4f);
    }
}

// The keys span 100 to 300, so the period is 200. 350 wraps to 150, and 50 wraps to 250, where
// linear interpolation gives 150.
TEST(Track, RepeatWrapsIntoARangeThatDoesNotStartAtZero) {
    track<Vector3> trk;
    trk.add_key(track_key<Vector3>(Vector3(0, 0, 0), 100));
    trk.add_key(track_key<Vector3>(Vector3(200, 0, 0), 300));
    trk.set_extrapolator(morva::EXTRAP_REPEAT);
    EXPECT_FLOAT_EQ(trk.evaluate(350).x, trk.evaluate(150).x);
    EXPECT_FLOAT_EQ(trk.evaluate(50).x, trk.evaluate(250).x);
    EXPECT_FLOAT_EQ(trk.evaluate(50).x, 150);
}

// Adding a key at a time already present replaces that key's value: the second key at 20 leaves
// three keys, with x = 9 at 20.
TEST(Track, KeysStaySortedAndUnique) {
    track<Vector3> trk;
    trk.add_key(track_key<Vector3>(Vector3(3, 0, 0), 30));
    trk.add_key(track_key<Vector3>(Vector3(1, 0, 0), 10));
    trk.add_key(track_key<Vector3>(Vector3(2, 0, 0), 20));
    trk.add_key(track_key<Vector3>(Vector3(9, 0, 0), 20));
    ASSERT_EQ(trk.keys.size(), 3u);
    EXPECT_EQ(trk.keys[0].time, 10);
    EXPECT_EQ(trk.keys[1].time, 20);
    EXPECT_EQ(trk.keys[2].time, 30);
    EXPECT_FLOAT_EQ(trk.keys[1].value.x, 9);

    // get_key returns a pointer to the stored value, so writing through it changes what evaluate
    // gives. It matches exact times only, as 29 and 31 show.
    ASSERT_NE(trk.get_key(30), nullptr);
    trk.get_key(30)->x = 4;
    EXPECT_FLOAT_EQ(trk.evaluate(30).x, 4);
    EXPECT_EQ(trk.get_key(29), nullptr);
    EXPECT_EQ(trk.get_key(31), nullptr);
}

// The keys are at 0, 10, 20, 30 and 40. find_key(11) lands on 20 even though 10 is nearer.
TEST(Track, SearchFindsANeighbourNotAlwaysTheNearest) {
    track<Vector3> trk;
    for (int t = 0; t <= 40; t += 10) {
        trk.add_key(track_key<Vector3>(Vector3(t, 0, 0), t));
    }
    EXPECT_EQ(trk.find_key(11)->time, 20);
    EXPECT_EQ(trk.find_key(30)->time, 30);
    EXPECT_EQ(trk.search_key(0, 1, 5)->time, 10);  // a tie goes to the later key
    EXPECT_EQ(trk.search_key(0, 1, 4)->time, 0);

    // get_key_interval returns both keys only when the time lies strictly between two of them. On
    // a key, or before the first or after the last, it returns that single key and sets the second
    // pointer to null.
    morva::track_key<Vector3> *k0, *k1;
    trk.get_key_interval(11, &k0, &k1);
    EXPECT_EQ(k0->time, 10);
    EXPECT_EQ(k1->time, 20);
    trk.get_key_interval(20, &k0, &k1);
    EXPECT_EQ(k0->time, 20);
    EXPECT_EQ(k1, nullptr);
    trk.get_key_interval(-1, &k0, &k1);
    EXPECT_EQ(k0->time, 0);
    EXPECT_EQ(k1, nullptr);
    trk.get_key_interval(41, &k0, &k1);
    EXPECT_EQ(k0->time, 40);
    EXPECT_EQ(k1, nullptr);
}

// The keys are (i, i², 0) at i·100. x is linear in i, so the spline gives 1.5 at 150. At the first
// and last intervals, each missing outer neighbour is replaced by the end key itself.
TEST(Track, CubicPassesThroughKeysAlongTheSpline) {
    track<Vector3> trk;
    for (int i = 0; i < 4; i++) {
        trk.add_key(track_key<Vector3>(Vector3(i, i * i, 0), i * 100));
    }
    trk.set_interpolator(morva::INTERP_CUBIC);
    EXPECT_NEAR(trk.evaluate(150).x, 1.5f, 1e-5f);
    EXPECT_NEAR(trk.evaluate(150).y, catmull_rom(0, 1, 4, 9, 0.5f), 1e-5f);
    // At the ends the outer neighbours are the keys themselves.
    EXPECT_NEAR(trk.evaluate(50).y, catmull_rom(0, 0, 1, 4, 0.5f), 1e-5f);
    EXPECT_NEAR(trk.evaluate(250).y, catmull_rom(1, 4, 9, 9, 0.5f), 1e-5f);
    expect_vec(trk.evaluate(200), 2, 4, 0);
}

// At 50 the result has two components of √0.5, so the rotation is spherically interpolated and
// stays at unit length. The two equal keys at 100 and 200 give a zero-angle interval.
TEST(Track, RotationsSlerpAndCubicEqualsLinear) {
    track<Quaternion> trk;
    trk.add_key(track_key<Quaternion>(Quaternion(), 0));
    trk.add_key(track_key<Quaternion>(Quaternion(0, 0, 0, 1), 100));
    trk.add_key(track_key<Quaternion>(Quaternion(0, 0, 0, 1), 200));
    trk.add_key(track_key<Quaternion>(Quaternion(Vector3(1, 0, 0), 1), 300));
    const float h = std::sqrt(0.5f);
    ExpectNear(Quaternion(h, 0, 0, h), trk.evaluate(50), 1e-5f);
    // Equal keys hold their value rather than turning into not-a-number.
    ExpectNear(Quaternion(0, 0, 0, 1), trk.evaluate(150), 1e-5f);

    // The copy keeps the same keys, so the only difference between the two tracks is the
    // interpolation mode.
    track<Quaternion> cubic = trk;
    cubic.set_interpolator(morva::INTERP_CUBIC);
    for (int t : {25, 150, 270}) {
        ExpectNear(trk.evaluate(t), cubic.evaluate(t), 1e-5f);
    }
}

// reset empties the keys and sets the interpolation back to linear and the extrapolation back to
// clamp. The given value then becomes the keyless result.
TEST(Track, ResetForgetsKeysAndModes) {
    track<Vector3> trk = two_keys(morva::INTERP_STEP, morva::EXTRAP_REPEAT);
    trk.reset(Vector3(1, 1, 1));
    EXPECT_TRUE(trk.keys.empty());
    EXPECT_EQ(trk.interpolation, morva::INTERP_LINEAR);
    EXPECT_EQ(trk.extrapolation, morva::EXTRAP_CLAMP);
    expect_vec(trk.evaluate(5), 1, 1, 1, 0);
}

}  // namespace
