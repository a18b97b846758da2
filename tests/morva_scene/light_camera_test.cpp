// Lights and cameras without GL: defaults, accessors, clone messages, view matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "morva/src/scene/camera.h"
#include "morva/src/scene/light.h"
#include "tests/math/expect.h"

namespace {

using morva::camera;
using morva::dirlight;
using morva::dirlight_base;
using morva::light;
using morva::spotlight;
using morva::target_camera;

const float HALF_PI = 1.57079632679f;

// Checks all four components with EXPECT_FLOAT_EQ, which allows a few units in the last place and
// takes no tolerance argument.
void expect_vec4(const Vector4 &want, const Vector4 &got) {
    EXPECT_FLOAT_EQ(want.x, got.x);
    EXPECT_FLOAT_EQ(want.y, got.y);
    EXPECT_FLOAT_EQ(want.z, got.z);
    EXPECT_FLOAT_EQ(want.w, got.w);
}

// Drops the fourth column. The tests below use it to read the axes held in the first three rows of
// a view matrix.
Vector3 row(const Matrix4x4 &m, int i) {
    return Vector3(m[i][0], m[i][1], m[i][2]);
}

TEST(Light, Defaults) {
    light lt(Vector3(200, 200, 400), Vector4(1, 0.5f, 0.25f, 1));
    ExpectNear(Vector3(200, 200, 400), lt.get_position(0));
    // Ambient comes out opaque black whatever colour is passed. The given colour becomes both
    // diffuse and specular.
    expect_vec4(Vector4(0, 0, 0, 1), lt.get_ambient());
    expect_vec4(Vector4(1, 0.5f, 0.25f, 1), lt.get_diffuse());
    expect_vec4(Vector4(1, 0.5f, 0.25f, 1), lt.get_specular());
    // Seeded with -1 so that a getter which skips an output cannot pass by accident.
    float c = -1, l = -1, q = -1;
    lt.get_attenuation(&c, &l, &q);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(q, 0);
    EXPECT_TRUE(lt.is_enabled());

    spotlight spot;
    ExpectNear(Vector3(0, 0, 0), spot.get_position(0));
    expect_vec4(Vector4(1, 1, 1, 1), spot.get_diffuse());
    ExpectNear(Vector3(0, 0, -1), spot.get_direction());
    float inner = -1, outer = -1;
    spot.get_cone(&inner, &outer);
    EXPECT_EQ(inner, 45);
    EXPECT_EQ(outer, 45);
    EXPECT_EQ(spot.exponent, 0);

    dirlight dir(Vector3(0, -1, 0));
    ExpectNear(Vector3(0, -1, 0), dir.get_direction());
    expect_vec4(Vector4(1, 1, 1, 1), dir.get_specular());
}

TEST(Light, GettersSkipNullOutputs) {
    light lt(Vector3(0, 0, 0), Vector4(1, 1, 1, 1));
    lt.set_attenuation(2, 3, 4);
    float linear = 0;
    lt.get_attenuation(nullptr, &linear, nullptr);
    EXPECT_EQ(linear, 3);

    spotlight spot;
    spot.set_cone(10, 30);
    float inner = -1, outer = -1;
    spot.get_cone(nullptr, &outer);
    // inner went in as null, so it must keep its -1 seed.
    EXPECT_EQ(inner, -1);
    EXPECT_EQ(outer, 30);
    spot.get_cone(&inner, nullptr);
    EXPECT_EQ(inner, 10);
}

// Each clone prints its own class's message once, and copies the fields.
TEST(Light, ClonePrintsItsOwnClassOnce) {
    spotlight spot;
    spot.set_cone(10, 30);
    spot.set_name("spot");
    dirlight dir(Vector3(1, 0, 0));
    light point(Vector3(1, 2, 3), Vector4(0.5f, 0.5f, 0.5f, 1));
    point.disable();

    struct Case {
        const char *what;
        std::function<void()> clone_and_delete;
        const char *message;
    };
    // Each lambda calls clone through the given static type and deletes the result at once, so
    // only the printed text is checked. Calls through base references still print the most-derived
    // class's message.
    const Case cases[] = {
        {"light", [&] { delete point.clone(); }, "light::clone\n"},
        {"spotlight as light", [&] { delete static_cast<light &>(spot).clone(); },
         "spotlight::clone\n"},
        {"spotlight as dirlight_base", [&] { delete static_cast<dirlight_base &>(spot).clone(); },
         "spotlight::clone\n"},
        {"dirlight as dirlight_base", [&] { delete static_cast<dirlight_base &>(dir).clone(); },
         "dirlight::clone\n"},
        {"dirlight", [&] { delete dir.clone(); }, "dirlight::clone\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        c.clone_and_delete();
        // The match is exact, so any second printed line, such as a base class's message too,
        // fails the case.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }

    std::unique_ptr<light> point_copy(point.clone());
    EXPECT_FALSE(point_copy->is_enabled());
    ExpectNear(Vector3(1, 2, 3), point_copy->get_position(0));

    std::unique_ptr<dirlight_base> spot_base(static_cast<dirlight_base &>(spot).clone());
    // The dynamic_cast confirms that cloning through dirlight_base produced a spotlight.
    auto *spot_copy = dynamic_cast<spotlight *>(spot_base.get());
    ASSERT_NE(spot_copy, nullptr);
    float inner = 0, outer = 0;
    spot_copy->get_cone(&inner, &outer);
    EXPECT_EQ(inner, 10);
    EXPECT_EQ(outer, 30);
    EXPECT_STREQ(spot_copy->get_name(), "spot");
    // The two name pointers differ, so the copy holds its own name string.
    EXPECT_NE(spot_copy->get_name(), spot.get_name());

    std::unique_ptr<light> dir_copy(dir.clone());
    ASSERT_NE(dynamic_cast<dirlight *>(dir_copy.get()), nullptr);
    ExpectNear(Vector3(1, 0, 0), dynamic_cast<dirlight *>(dir_copy.get())->get_direction());
}

TEST(Camera, ViewIsTheInverseOfTheNodeTransform) {
    camera cam;
    cam.set_position(Vector3(0, 0, 5), 0);
    Matrix4x4 want;
    want.set_translation(Vector3(0, 0, -5));
    ExpectNear(want, cam.get_view_matrix(0), 1e-6f);

    cam.set_rotation(HALF_PI, Vector3(0, 1, 0), 0);
    Matrix4x4 product = cam.get_view_matrix(0);
    // The product is the identity only if the view is the exact inverse of the node transform.
    // After a quarter turn about y, negating the translation alone would not give it.
    product = product * cam.get_xform_matrix(0);
    ExpectNear(Matrix4x4(), product, 1e-5f);
}

TEST(TargetCamera, DefaultLooksFromAboveAndBehind) {
    target_camera cam;
    Matrix4x4 view = cam.get_view_matrix(0);
    ExpectNear(Vector3(1, 0, 0), row(view, 0));
    ExpectNear(Vector3(0, 0.8944272f, -0.4472136f), row(view, 1));
    ExpectNear(Vector3(0, 0.4472136f, 0.8944272f), row(view, 2));
    ExpectNear(Vector3(0, 0, 0), Vector3(0, 5, 10).transformed(view), 1e-5f);
    // The target lands straight ahead on -z, at the full eye-to-target distance.
    ExpectNear(Vector3(0, 0, -11.18034f), Vector3(0, 0, 0).transformed(view), 1e-5f);
    ExpectNear(Vector3(0, 0, 0), cam.get_target(0));
    EXPECT_EQ(cam.get_roll(0), 0);

    target_camera placed(Vector3(3, 0, 0), Vector3(0, 0, 0));
    // An eye at (3, 0, 0) looking at the origin puts the target 3 units ahead.
    ExpectNear(Vector3(0, 0, -3), Vector3(0, 0, 0).transformed(placed.get_view_matrix(0)), 1e-5f);
}

TEST(TargetCamera, RollTurnsRightAndUpAboutTheLineOfSight) {
    target_camera cam;
    Matrix4x4 flat = cam.get_view_matrix(0);
    cam.set_roll(HALF_PI, 0);
    EXPECT_FLOAT_EQ(cam.get_roll(0), HALF_PI);
    Matrix4x4 rolled = cam.get_view_matrix(0);
    // Roll leaves the line of sight, row 2, unchanged.
    ExpectNear(row(flat, 2), row(rolled, 2));
    // A quarter turn about the line of sight: right goes to -up, up to right.
    ExpectNear(-row(flat, 1), row(rolled, 0), 1e-5f);
    ExpectNear(row(flat, 0), row(rolled, 1), 1e-5f);
}

TEST(TargetCamera, KeyedRollAndTargetInterpolate) {
    target_camera cam;
    cam.set_roll(0, 0);
    cam.set_roll(1, 1000);
    // Keys at 0 and 1000 ms give values halfway between them at 500 ms: roll 0.5 and target (5, 0,
    // 0).
    EXPECT_FLOAT_EQ(cam.get_roll(500), 0.5f);
    cam.set_target(Vector3(0, 0, 0), 0);
    cam.set_target(Vector3(10, 0, 0), 1000);
    ExpectNear(Vector3(5, 0, 0), cam.get_target(500));
}

// No validation: a target at the eye normalises a zero vector.
TEST(TargetCamera, TargetAtTheEyeGivesNotANumber) {
    // With the eye on the target, the direction is a zero vector, and normalising it fills the
    // view with NaN.
    target_camera cam(Vector3(1, 1, 1), Vector3(1, 1, 1));
    EXPECT_TRUE(std::isnan(cam.get_view_matrix(0)[0][0]));
    // An eye straight above the target, on the y axis, also yields NaN.
    target_camera above(Vector3(0, 5, 0), Vector3(0, 0, 0));
    EXPECT_TRUE(std::isnan(above.get_view_matrix(0)[0][0]));
}

TEST(Camera, ClonesPrintTheirClassAndCopyTheTarget) {
    camera cam;
    cam.set_position(Vector3(1, 2, 3), 0);
    testing::internal::CaptureStdout();
    std::unique_ptr<camera> cam_copy(cam.clone());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "camera::clone\n");
    ExpectNear(Vector3(1, 2, 3), cam_copy->get_position(0));

    target_camera tcam(Vector3(0, 0, 5), Vector3(1, 0, 0));
    // Keyed at 1000 ms only, so the copy must carry the key and not just a current value.
    tcam.set_roll(0.5f, 1000);
    testing::internal::CaptureStdout();
    std::unique_ptr<camera> tcam_copy(static_cast<camera &>(tcam).clone());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "target_camera::clone\n");
    auto *copy = dynamic_cast<target_camera *>(tcam_copy.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(&copy->target, &tcam.target);
    ExpectNear(Vector3(1, 0, 0), copy->get_target(0));
    EXPECT_FLOAT_EQ(copy->get_roll(1000), 0.5f);
    // Comparing at 500 ms, between keys, checks the interpolated result of every copied track
    // together.
    ExpectNear(tcam.get_view_matrix(500), tcam_copy->get_view_matrix(500), 1e-6f);
    copy->set_target(Vector3(9, 9, 9), 0);
    ExpectNear(Vector3(1, 0, 0), tcam.get_target(0));
}

}  // namespace
