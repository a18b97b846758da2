// Lights, cameras and the scene's passes on the real driver: light parameters read back
// with glGetLightfv, the view a camera loads, the binding of a scene's lights, and the
// order of a frame's passes recorded through callbacks.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morva/src/opengl/uniform.h"
#include "morva/src/scene/camera.h"
#include "morva/src/scene/light.h"
#include "morva/src/scene/particle_system.h"
#include "morva/src/scene/robject.h"
#include "morva/src/scene/scene.h"
#include "tests/math/expect.h"
#include "tests/morva_library/library_env.h"
#include "tests/morva_scene/gl_readback.h"

namespace {

using morva::scene;

const float HALF_PI = 1.57079632679f;
const float QUARTER_PI = 0.7853982f;

class SceneGL : public testenv::LibraryTest {
protected:
    void SetUp() override {
        testenv::LibraryTest::SetUp();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }
};

float uniform_value(const char *name) {
    return morva::global_uniforms[name].float_value;
}

TEST_F(SceneGL, PointLightBindsItsParameters) {
    morva::light lt(Vector3(200, 200, 400), Vector4(1, 1, 1, 1));
    lt.set_attenuation(1, 0.5f, 0.25f);
    ASSERT_TRUE(lt.set_gl_light(0, 0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    expect_vec4(Vector4(200, 200, 400, 1), gl_light(0, GL_POSITION));
    expect_vec4(Vector4(0, 0, 0, 1), gl_light(0, GL_AMBIENT));
    expect_vec4(Vector4(1, 1, 1, 1), gl_light(0, GL_DIFFUSE));
    expect_vec4(Vector4(1, 1, 1, 1), gl_light(0, GL_SPECULAR));
    EXPECT_EQ(gl_light(0, GL_CONSTANT_ATTENUATION).x, 1);
    EXPECT_EQ(gl_light(0, GL_LINEAR_ATTENUATION).x, 0.5f);
    EXPECT_EQ(gl_light(0, GL_QUADRATIC_ATTENUATION).x, 0.25f);
    EXPECT_EQ(gl_light(0, GL_SPOT_CUTOFF).x, 180);

    // GL takes the position through the modelview matrix of the moment.
    glTranslatef(0, 0, -400);
    ASSERT_TRUE(lt.set_gl_light(1, 0));
    expect_vec4(Vector4(200, 200, 0, 1), gl_light(1, GL_POSITION));
}

TEST_F(SceneGL, DisabledLightTouchesNothing) {
    morva::spotlight lt;
    lt.set_position(Vector3(1, 2, 3), 0);
    lt.disable();
    morva::set_global_uniform("uc_spot_inner[3]", 9.0f);
    EXPECT_FALSE(lt.set_gl_light(3, 0));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
    expect_vec4(Vector4(0, 0, 1, 0), gl_light(3, GL_POSITION));  // GL's default
    expect_vec4(Vector4(0, 0, 0, 1), gl_light(3, GL_DIFFUSE));
    EXPECT_EQ(uniform_value("uc_spot_inner[3]"), 9.0f);
}

TEST_F(SceneGL, SpotlightBindsItsConeAndPublishesItInRadians) {
    morva::spotlight spot;
    ASSERT_TRUE(spot.set_gl_light(2, 0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
    ExpectNear(Vector3(0, 0, -1),
               Vector3(gl_light(2, GL_SPOT_DIRECTION).x, gl_light(2, GL_SPOT_DIRECTION).y,
                       gl_light(2, GL_SPOT_DIRECTION).z));
    EXPECT_EQ(gl_light(2, GL_SPOT_CUTOFF).x, 45);
    EXPECT_EQ(gl_light(2, GL_SPOT_EXPONENT).x, 0);
    for (const char *name :
         {"uc_spot_inner[2]", "uc_spot_inner2", "uc_spot_outer[2]", "uc_spot_outer2"}) {
        SCOPED_TRACE(name);
        EXPECT_FLOAT_EQ(uniform_value(name), QUARTER_PI);
    }

    spot.set_cone(10, 30);
    ASSERT_TRUE(spot.set_gl_light(2, 0));
    EXPECT_EQ(gl_light(2, GL_SPOT_CUTOFF).x, 30);
    EXPECT_FLOAT_EQ(uniform_value("uc_spot_inner2"), static_cast<float>(10 * 0.017453292519943295));
    EXPECT_FLOAT_EQ(uniform_value("uc_spot_outer[2]"),
                    static_cast<float>(30 * 0.017453292519943295));
}

TEST_F(SceneGL, DirectionalLightShinesAlongItsDirection) {
    morva::dirlight dir(Vector3(0, -1, 0));
    ASSERT_TRUE(dir.set_gl_light(1, 0));
    expect_vec4(Vector4(0, 1, 0, 0), gl_light(1, GL_POSITION));
    EXPECT_EQ(gl_light(1, GL_SPOT_CUTOFF).x, 180);
    static_cast<morva::dirlight_base &>(dir).set_direction(Vector3(1, 0, 0));
    ExpectNear(Vector3(1, 0, 0), dir.get_direction());
    ASSERT_TRUE(dir.set_gl_light(1, 0));
    expect_vec4(Vector4(-1, 0, 0, 0), gl_light(1, GL_POSITION));
}

// The two directions turn in opposite senses under the same node rotation.
TEST_F(SceneGL, SpotAndDirectionalLightsTurnOppositeWays) {
    morva::dirlight dir(Vector3(1, 0, 0));
    morva::spotlight spot;
    spot.set_direction(Vector3(1, 0, 0));
    dir.set_rotation(HALF_PI, Vector3(0, 0, 1), 0);
    spot.set_rotation(HALF_PI, Vector3(0, 0, 1), 0);
    ASSERT_TRUE(dir.set_gl_light(0, 0));
    ASSERT_TRUE(spot.set_gl_light(1, 0));
    expect_vec4(Vector4(0, -1, 0, 0), gl_light(0, GL_POSITION), 1e-6f);
    Vector4 spot_dir = gl_light(1, GL_SPOT_DIRECTION);
    ExpectNear(Vector3(0, -1, 0), Vector3(spot_dir.x, spot_dir.y, spot_dir.z), 1e-6f);
}

// Parents for the lights and cameras below: one only moved, one moved, turned a quarter
// about z and scaled by 3. Where a child lands comes from the world-position formula,
// worked by hand: L - P, turned back by the world rotation, plus P and P turned back, times
// the parent's scaling.
struct parent_case {
    const char *what;
    Vector3 parent_pos;
    float parent_turn;  // about z
    float parent_scale;
};

const parent_case PARENTS[] = {
    {"moved", Vector3(10, 0, 0), 0, 1},
    {"moved, turned and scaled", Vector3(2, 0, 0), HALF_PI, 3},
};

void place_parent(morva::xform_node &parent, const parent_case &c) {
    parent.set_position(c.parent_pos, 0);
    parent.set_rotation(c.parent_turn, Vector3(0, 0, 1), 0);
    parent.set_scaling(Vector3(c.parent_scale, c.parent_scale, c.parent_scale), 0);
}

Vector3 xyz(const Vector4 &v) {
    return Vector3(v.x, v.y, v.z);
}

// The scene binds each light at its world position, not at its own key: a point light at
// (1, 2, 3) and a spot light at (5, 0, 0) under each parent; the spot's direction and a
// directional light's turn with the parent too.
TEST_F(SceneGL, LightsUnderAParentBindAtTheirWorldPlace) {
    struct Want {
        Vector3 point, spot, spot_dir, dir_pos;
    };
    const Want wants[] = {
        // (1,2,3) - (10,0,0) + 2 (10,0,0); (5,0,0) likewise.
        {Vector3(11, 2, 3), Vector3(15, 0, 0), Vector3(1, 0, 0), Vector3(-1, 0, 0)},
        // (1,2,3) - (2,0,0) = (-1,2,3), turned back (2,1,3), plus (2,-2,0), times 3.
        {Vector3(12, -3, 9), Vector3(6, -15, 0), Vector3(0, -1, 0), Vector3(0, -1, 0)},
    };
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(PARENTS[i].what);
        morva::xform_node parent;  // outlives the scene, whose lights name it
        place_parent(parent, PARENTS[i]);
        scene sc;
        auto *point = new morva::light(Vector3(1, 2, 3), Vector4(1, 1, 1, 1));
        auto *spot = new morva::spotlight;
        spot->set_position(Vector3(5, 0, 0), 0);
        spot->set_direction(Vector3(1, 0, 0));
        auto *dir = new morva::dirlight(Vector3(1, 0, 0));
        for (morva::light *lt :
             {point, static_cast<morva::light *>(spot), static_cast<morva::light *>(dir)}) {
            parent.add_child(lt);
            ASSERT_TRUE(sc.add_light(lt));
        }
        glLoadIdentity();
        sc.setup_lights(0);
        ExpectNear(wants[i].point, xyz(gl_light(0, GL_POSITION)), 1e-5f);
        EXPECT_EQ(gl_light(0, GL_POSITION).w, 1);
        ExpectNear(wants[i].spot, xyz(gl_light(1, GL_POSITION)), 1e-5f);
        ExpectNear(wants[i].spot_dir, xyz(gl_light(1, GL_SPOT_DIRECTION)), 1e-6f);
        ExpectNear(wants[i].dir_pos, xyz(gl_light(2, GL_POSITION)), 1e-6f);
    }
}

// A target camera under each parent looks from its world position: the view it loads takes
// that point to the eye and the target straight ahead at its distance.
TEST_F(SceneGL, TargetCameraUnderAParentLooksFromItsWorldPosition) {
    const Vector3 eyes[] = {
        Vector3(10, 0, 5),    // (0,0,5) - (10,0,0) + 2 (10,0,0)
        Vector3(6, -15, 15),  // (5,0,5) - (2,0,0), turned back (0,-3,5), + (2,-2,0), x 3
    };
    const Vector3 target(0, 0, 1);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(PARENTS[i].what);
        morva::xform_node parent;
        place_parent(parent, PARENTS[i]);
        scene sc;
        auto *cam = new morva::target_camera(i == 0 ? Vector3(0, 0, 5) : Vector3(5, 0, 5), target);
        parent.add_child(cam);
        ASSERT_TRUE(sc.add_camera(cam));
        glLoadIdentity();
        sc.setup_camera(0);
        Matrix4x4 view = current_matrix();
        ExpectNear(Vector3(0, 0, 0), eyes[i].transformed(view), 1e-4f);
        float distance = (target - eyes[i]).length();
        ExpectNear(Vector3(0, 0, -distance), target.transformed(view), 1e-4f);
    }
}

TEST_F(SceneGL, SceneWithoutLightsLeavesLightsAndTheCountAlone) {
    glEnable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    morva::set_global_uniform("uc_num_lights", 5);
    scene sc;
    sc.setup_lights(0);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_EQ(morva::global_uniforms["uc_num_lights"].int_value, 5);
}

TEST_F(SceneGL, DisabledLightLeavesItsIndexToTheNext) {
    ASSERT_EQ(morva::caps.max_lights, 8);
    for (int i = 0; i < 8; i++) {
        glEnable(GL_LIGHT0 + i);
    }
    scene sc;
    auto *off = new morva::light(Vector3(1, 1, 1), Vector4(1, 0, 0, 1));
    off->disable();
    ASSERT_TRUE(sc.add_light(off));
    ASSERT_TRUE(sc.add_light(new morva::light(Vector3(5, 6, 7), Vector4(0, 1, 0, 1))));
    sc.setup_lights(0);

    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    expect_vec4(Vector4(5, 6, 7, 1), gl_light(0, GL_POSITION));
    expect_vec4(Vector4(0, 1, 0, 1), gl_light(0, GL_DIFFUSE));
    for (int i = 1; i <= 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i));
    }
    EXPECT_TRUE(glIsEnabled(GL_LIGHT7));  // the loop ran out before reaching it
    EXPECT_EQ(morva::global_uniforms["uc_num_lights"].int_value, 1);
    EXPECT_EQ(morva::global_uniforms["uc_num_lights"].type, morva::UNIFORM_INT);
}

TEST_F(SceneGL, ApplyViewReplacesTheModelviewWithTheCamerasOwnView) {
    morva::target_camera tcam;
    morva::camera *cam = &tcam;
    glTranslatef(1, 2, 3);
    glMatrixMode(GL_PROJECTION);
    cam->apply_view(0);
    EXPECT_EQ(gl_int(GL_MATRIX_MODE), GL_MODELVIEW);
    ExpectNear(tcam.get_view_matrix(0), current_matrix(), 1e-6f);

    // The scene loads its active camera's view; without one it leaves the matrix alone.
    scene sc;
    glLoadIdentity();
    glTranslatef(4, 5, 6);
    Matrix4x4 before = current_matrix();
    sc.setup_camera(0);
    ExpectNear(before, current_matrix(), 0);
    auto *plain = new morva::camera;
    plain->set_position(Vector3(0, 0, 5), 0);
    ASSERT_TRUE(sc.add_camera(plain));
    sc.setup_camera(0);
    Matrix4x4 back;
    back.set_translation(Vector3(0, 0, -5));
    ExpectNear(back, current_matrix(), 1e-6f);
}

// A whole frame: the camera's view is loaded before the light is bound, so a white square
// facing the light is lit to full brightness where the scene ambient alone gives 20 %.
TEST_F(SceneGL, RenderLightsAnObjectUnderTheCamera) {
    glViewport(0, 0, testenv::WINDOW_W, testenv::WINDOW_H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    scene sc;
    auto *square = new morva::robject;
    const Vector3 corners[6] = {Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(1, 1, 0),
                                Vector3(-1, -1, 0), Vector3(1, 1, 0),  Vector3(-1, 1, 0)};
    ASSERT_TRUE(square->get_mesh()->set_attrib_data(morva::MESH_ATTR_VERTEX, corners, 6));
    square->get_mesh()->calc_normals();
    square->get_material()->set_color(Vector4(1, 1, 1, 1), morva::MAT_ATTR_COLOR);
    ASSERT_TRUE(sc.add_object(square));
    // Beside the camera in world space: lit only if bound under the camera's view.
    ASSERT_TRUE(sc.add_light(new morva::light(Vector3(0, 0, 10), Vector4(1, 1, 1, 1))));
    ASSERT_TRUE(sc.add_camera(new morva::target_camera(Vector3(0, 0, 10), Vector3(0, 0, 0))));
    sc.render(0);

    uint8_t rgba[4];
    glReadPixels(testenv::WINDOW_W / 2, testenv::WINDOW_H / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 255);
    expect_vec4(Vector4(0, 0, 0, 1), gl_light(0, GL_POSITION), 1e-5f);  // the eye's own place
}

// ---- the passes of scene::render, recorded ----

std::vector<std::string> passes;

void record_object(morva::robject *obj, int time, void *) {
    EXPECT_EQ(morva::scene_render_time, time);
    passes.push_back(obj->get_name());
}

void record_func(int time, void *cls) {
    EXPECT_EQ(morva::scene_render_time, time);
    passes.push_back(static_cast<const char *>(cls));
}

struct recording_camera : morva::camera {
    Matrix4x4 get_view_matrix(int) override {
        passes.push_back("camera");
        return Matrix4x4();
    }
};

struct recording_light : morva::light {
    recording_light() : light(Vector3(0, 0, 0), Vector4(1, 1, 1, 1)) {}
    bool set_gl_light(int index, int time) override {
        passes.push_back("light");
        return light::set_gl_light(index, time);
    }
};

struct recording_particles : morva::particle_system {
    explicit recording_particles(const char *label) : label(label) {}
    void update(const Vector3 &gravity) override {
        EXPECT_FLOAT_EQ(morva::particle_time, morva::scene_render_time / 1000.0f);
        ExpectNear(Vector3(0, 0, 0), gravity, 0);
        passes.push_back(label + " update");
    }
    void draw() override { passes.push_back(label + " draw"); }
    std::string label;
};

morva::robject *recording_object(const char *name, float z, float alpha) {
    auto *obj = new morva::robject;
    obj->set_name(name);
    obj->set_position(Vector3(0, 0, z), 0);
    obj->get_material()->set_attrib(alpha, morva::MAT_ATTR_ALPHA);
    obj->set_render_func(record_object, nullptr);
    return obj;
}

// Opaque objects, callbacks, then the transparent ones farthest first (equal depths in the
// order added), then each particle system updated and drawn.
void fill_recording_scene(scene &sc) {
    ASSERT_TRUE(sc.add_object(recording_object("near glass", -3, 0.5f)));
    ASSERT_TRUE(sc.add_object(recording_object("opaque 1", -1, 1.0f)));
    ASSERT_TRUE(sc.add_object(recording_object("far glass", -9, 0.5f)));
    ASSERT_TRUE(sc.add_object(recording_object("mid glass a", -5, 0.5f)));
    ASSERT_TRUE(sc.add_object(recording_object("opaque 2", -20, 1.0f)));
    ASSERT_TRUE(sc.add_object(recording_object("mid glass b", -5, 0.5f)));
    static const char func1[] = "func 1", func2[] = "func 2";
    ASSERT_TRUE(sc.add_render_func(morva::render_func(record_func, const_cast<char *>(func1))));
    ASSERT_TRUE(sc.add_render_func(morva::render_func(record_func, const_cast<char *>(func2))));
    ASSERT_TRUE(sc.add_light(new recording_light));
    ASSERT_TRUE(sc.add_camera(new recording_camera));
    ASSERT_TRUE(sc.add_particle_system(new recording_particles("sparks")));
    ASSERT_TRUE(sc.add_particle_system(new recording_particles("smoke")));
}

TEST_F(SceneGL, RenderRunsItsPassesInOrder) {
    const std::vector<std::string> objects = {"opaque 1",    "opaque 2",  "func 1",
                                              "func 2",      "far glass", "mid glass a",
                                              "mid glass b", "near glass"};
    struct Case {
        unsigned flags;
        std::vector<std::string> want;
    };
    std::vector<std::string> all = {"camera", "light"};
    all.insert(all.end(), objects.begin(), objects.end());
    all.insert(all.end(), {"sparks update", "sparks draw", "smoke update", "smoke draw"});
    const Case cases[] = {
        {morva::RENDER_ALL, all},
        {morva::RENDER_FUNCS, {"func 1", "func 2"}},
        {morva::RENDER_OBJECTS,
         {"opaque 1", "opaque 2", "far glass", "mid glass a", "mid glass b", "near glass"}},
        {morva::RENDER_CAMERA | morva::RENDER_PARTICLES,
         {"camera", "sparks update", "sparks draw", "smoke update", "smoke draw"}},
        {0, {}},
    };
    scene sc;
    fill_recording_scene(sc);
    int time = 2000;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        passes.clear();
        morva::scene_render_time = -1;
        sc.set_render_flags(c.flags);
        sc.render(time);
        EXPECT_EQ(passes, c.want);
        EXPECT_EQ(morva::scene_render_time, time);  // set even with no pass at all
        time += 500;
    }
}

}  // namespace
