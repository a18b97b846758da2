// The scene without GL: names, ownership, clear and merge. Deletions are counted, and the
// ASan build catches a pointer deleted twice.
#include "morva/src/scene/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morva/src/base/log.h"
#include "morva/src/scene/camera.h"
#include "morva/src/scene/light.h"
#include "morva/src/scene/particle_system.h"
#include "morva/src/scene/robject.h"

namespace {

using morva::scene;

// Counts the destructor calls across all the counted types. Because SetUp zeroes it, a test can
// tell exactly which pointers the scene deleted, and how many times.
int destroyed = 0;

// With no name the robject's own default name is kept. The scene logs that default as "<unnamed>"
// and get_object finds it under that string.
struct counted_object : morva::robject {
    explicit counted_object(const char *name = nullptr) {
        if (name) {
            set_name(name);
        }
    }
    ~counted_object() override { destroyed++; }
};

// light's constructor needs a position and a colour, so the counted light sits at the origin and
// is white.
struct counted_light : morva::light {
    explicit counted_light(const char *name = nullptr)
        : light(Vector3(0, 0, 0), Vector4(1, 1, 1, 1)) {
        if (name) {
            set_name(name);
        }
    }
    ~counted_light() override { destroyed++; }
};

struct counted_camera : morva::camera {
    explicit counted_camera(const char *name = nullptr) {
        if (name) {
            set_name(name);
        }
    }
    ~counted_camera() override { destroyed++; }
};

// Carries no name, because the tests only count how many particle systems get deleted.
struct counted_particles : morva::particle_system {
    ~counted_particles() override { destroyed++; }
};

// keep_info fills this list, so a test can compare the scene's log lines exactly, trailing newline
// included.
std::vector<std::string> info_lines;

void keep_info(const char *msg) {
    info_lines.push_back(msg);
}

class SceneTest : public testing::Test {
protected:
    // The callback is registered once for the whole suite. SetUp then only empties the lines
    // collected so far.
    static void SetUpTestSuite() { morva::add_log_callback(keep_info, morva::LOG_INFO); }
    // The counter and the log list are globals shared by every test, so each test starts them from
    // empty.
    void SetUp() override {
        destroyed = 0;
        info_lines.clear();
    }
};

// A render callback that does nothing; it exists only so that clear and merge have a render_func
// to handle.
void no_op(int, void *) {}

// When two objects share a name, get_object returns the later one, while remove_object removes the
// earlier one.
TEST_F(SceneTest, ObjectsAreFoundByTheirLastNameAndRemovedByTheirFirst) {
    scene sc;
    auto *first_pin = new counted_object("pin");
    auto *unnamed1 = new counted_object;
    auto *second_pin = new counted_object("pin");
    auto *unnamed2 = new counted_object;
    for (morva::robject *obj : {first_pin, unnamed1, second_pin, unnamed2}) {
        ASSERT_TRUE(sc.add_object(obj));
    }
    const std::vector<std::string> want_log = {"adding object: pin\n", "adding object: <unnamed>\n",
                                               "adding object: pin\n",
                                               "adding object: <unnamed>\n"};
    EXPECT_EQ(info_lines, want_log);
    EXPECT_EQ(sc.get_object("pin"), second_pin);
    EXPECT_EQ(sc.get_object("<unnamed>"), unnamed2);
    EXPECT_EQ(sc.get_object("peg"), nullptr);

    EXPECT_FALSE(sc.remove_object("<unnamed>"));  // unnamed objects are passed over
    EXPECT_FALSE(sc.remove_object("peg"));
    EXPECT_TRUE(sc.remove_object("pin"));
    EXPECT_EQ(sc.get_object("pin"), nullptr);
    // After the removal unnamed1, second_pin and unnamed2 remain in the order they were added, so
    // second_pin sits at index 1.
    ASSERT_EQ(sc.get_object_count(), 3);
    EXPECT_EQ(sc.get_objects()[1], second_pin);  // the first pin went
    EXPECT_EQ(destroyed, 0);                     // and was not deleted
    // The removed pin now belongs to the test, which deletes it. The counter is zeroed again so
    // that clear is checked against the three objects still in the scene.
    delete first_pin;
    destroyed = 0;
    sc.clear();
    EXPECT_EQ(destroyed, 3);
}

// Lights and cameras differ from objects here: the first match by name wins. Each kind is searched
// on its own, so a light's name never finds a camera, and the reverse.
TEST_F(SceneTest, LightsAndCamerasAreFoundByTheirFirstName) {
    scene sc;
    auto *unnamed_light = new counted_light;
    auto *lamp1 = new counted_light("lamp");
    auto *lamp2 = new counted_light("lamp");
    auto *unnamed_cam = new counted_camera;
    auto *eye1 = new counted_camera("eye");
    auto *eye2 = new counted_camera("eye");
    for (morva::light *lt : {unnamed_light, lamp1, lamp2}) {
        ASSERT_TRUE(sc.add_light(lt));
    }
    for (morva::camera *cam : {unnamed_cam, eye1, eye2}) {
        ASSERT_TRUE(sc.add_camera(cam));
    }
    EXPECT_EQ(sc.get_light("lamp"), lamp1);
    EXPECT_EQ(sc.get_light("eye"), nullptr);
    EXPECT_EQ(sc.get_camera("eye"), eye1);
    EXPECT_EQ(sc.get_camera("lamp"), nullptr);
    EXPECT_EQ(sc.active_camera, unnamed_cam);  // the first camera added
}

// The same pointer is added twice to the objects and twice to the lights. clear must delete each
// pointer only once, and must skip kept, whose owned flag is false.
TEST_F(SceneTest, ClearDeletesWhatItOwnsOnceAndEmptiesEverything) {
    auto *kept = new counted_object("kept");
    {
        scene sc;
        auto *twice = new counted_object("twice");
        auto *lamp = new counted_light;
        ASSERT_TRUE(sc.add_object(twice));
        ASSERT_TRUE(sc.add_object(twice));
        ASSERT_TRUE(sc.add_object(kept));
        sc.set_owned(kept, false);
        ASSERT_TRUE(sc.add_light(lamp));
        ASSERT_TRUE(sc.add_light(lamp));
        ASSERT_TRUE(sc.add_camera(new counted_camera));
        ASSERT_TRUE(sc.add_particle_system(new counted_particles));
        ASSERT_TRUE(sc.add_render_func(morva::render_func(no_op, nullptr)));
        EXPECT_FALSE(sc.is_owned(kept));
        EXPECT_TRUE(sc.is_owned(twice));
        // A pointer with no flag counts as owned, so ownership is the default.
        EXPECT_TRUE(sc.is_owned(&destroyed));  // never seen

        sc.clear();
        EXPECT_EQ(destroyed, 4);  // twice, lamp, the camera and the particle system
        EXPECT_EQ(sc.get_object_count(), 0);
        EXPECT_EQ(sc.get_light_count(), 0);
        EXPECT_EQ(sc.get_camera_count(), 0);
        EXPECT_EQ(sc.get_particle_system_count(), 0);
        EXPECT_TRUE(sc.render_funcs.empty());
        // After clear, each array getter returns null rather than an empty array.
        EXPECT_EQ(sc.get_objects(), nullptr);
        EXPECT_EQ(sc.get_lights(), nullptr);
        EXPECT_EQ(sc.get_cameras(), nullptr);
        EXPECT_EQ(sc.get_particle_systems(), nullptr);
        EXPECT_EQ(sc.get_object("twice"), nullptr);
        EXPECT_EQ(sc.get_object("kept"), nullptr);
        EXPECT_FALSE(sc.is_owned(kept));  // the flags stay

        // The deleted camera is no longer active: the next one added takes over.
        EXPECT_EQ(sc.active_camera, nullptr);
        auto *next = new counted_camera;
        ASSERT_TRUE(sc.add_camera(next));
        EXPECT_EQ(sc.active_camera, next);
        // This object and the next camera are deleted by the scene's destructor, so the count
        // becomes 4 + 2 = 6.
        sc.add_object(new counted_object);
    }
    EXPECT_EQ(destroyed, 6);  // the scene's destructor cleared it
    // kept was never owned by the scene, so the test deletes it.
    delete kept;
}

// Only the light and the target camera print from their clone methods. The object and the particle
// system are copied too, but silently. Render functions are not copied at all, and the source
// keeps everything it had.
TEST_F(SceneTest, MergeAddsClonesButNotCallbacks) {
    scene source;
    auto *obj = new counted_object("pin");
    obj->set_position(Vector3(1, 2, 3), 0);
    ASSERT_TRUE(source.add_object(obj));
    ASSERT_TRUE(source.add_light(new morva::light(Vector3(0, 0, 0), Vector4(1, 1, 1, 1))));
    ASSERT_TRUE(source.add_camera(new morva::target_camera));
    ASSERT_TRUE(source.add_particle_system(new morva::particle_system));
    ASSERT_TRUE(source.add_render_func(morva::render_func(no_op, nullptr)));

    scene target;
    ASSERT_TRUE(target.add_light(new morva::light(Vector3(0, 0, 0), Vector4(1, 1, 1, 1))));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(target.merge(&source));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "light::clone\ntarget_camera::clone\n");

    EXPECT_EQ(target.get_object_count(), 1);
    EXPECT_EQ(target.get_light_count(), 2);
    EXPECT_EQ(target.get_camera_count(), 1);
    EXPECT_EQ(target.get_particle_system_count(), 1);
    EXPECT_TRUE(target.render_funcs.empty());
    morva::robject *copy = target.get_object("pin");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, obj);
    EXPECT_EQ(dynamic_cast<counted_object *>(copy), nullptr);  // robject's own clone
    EXPECT_FLOAT_EQ(copy->get_position(0).z, 3);
    EXPECT_NE(target.get_particle_systems()[0], source.get_particle_systems()[0]);
    // The target had no camera before the merge, so the cloned camera becomes its active one.
    EXPECT_EQ(target.active_camera, target.get_cameras()[0]);
    EXPECT_EQ(source.get_object_count(), 1);
}

// Merging a scene into itself returns false. The empty stdout shows that no clone ran, and the
// counts stay at one of each.
TEST_F(SceneTest, MergingASceneIntoItselfIsRefused) {
    scene sc;
    ASSERT_TRUE(sc.add_object(new counted_object("pin")));
    ASSERT_TRUE(sc.add_light(new counted_light));
    ASSERT_TRUE(sc.add_camera(new counted_camera));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sc.merge(&sc));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(sc.get_object_count(), 1);
    EXPECT_EQ(sc.get_light_count(), 1);
    EXPECT_EQ(sc.get_camera_count(), 1);
}

}  // namespace
