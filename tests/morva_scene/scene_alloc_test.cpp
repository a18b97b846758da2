// The scene's add operations under allocation failure: each allocation in turn is made to
// fail, and a failed add must leave nothing of itself stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "morva/src/scene/camera.h"
#include "morva/src/scene/light.h"
#include "morva/src/scene/robject.h"
#include "morva/src/scene/scene.h"

namespace {

// -1: no failure armed; n >= 0: the allocation after n more succeeds fails.
int allocations_before_failure = -1;

}  // namespace

void *operator new(std::size_t size) {
    if (allocations_before_failure == 0) {
        allocations_before_failure = -1;
        throw std::bad_alloc();
    }
    if (allocations_before_failure > 0) {
        allocations_before_failure--;
    }
    void *p = std::malloc(size ? size : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

void operator delete(void *p) noexcept {
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using morva::scene;

// Runs add with the n-th allocation failing, for n = 0, 1, ... until an add needs no more
// allocations than that, and checks each outcome.
template <typename Add, typename Check>
void fail_each_allocation(Add add, Check check) {
    for (int n = 0;; n++) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        allocations_before_failure = n;
        bool added = add();
        bool failure_hit = allocations_before_failure == -1;
        allocations_before_failure = -1;
        check(added);
        EXPECT_EQ(added, !failure_hit);
        if (!failure_hit) {
            ASSERT_GT(n, 0);  // at least one allocation was tried
            return;
        }
    }
}

TEST(SceneAlloc, FailedAddObjectStoresNothing) {
    scene sc;
    morva::robject earlier;
    earlier.set_name("pin");
    ASSERT_TRUE(sc.add_object(&earlier));
    sc.set_owned(&earlier, false);
    // Enough adds that the list must grow at some point; each object at its own address, so
    // that each needs an ownership entry of its own.
    morva::robject objects[8];
    for (int i = 0; i < 8; i++) {
        morva::robject &obj = objects[i];
        obj.set_name(i % 2 ? "pin" : "new");
        int count = sc.get_object_count();
        morva::robject *pin_before = sc.get_object("pin");
        morva::robject *new_before = sc.get_object("new");
        size_t new_entries = sc.object_index.count("new");
        fail_each_allocation([&] { return sc.add_object(&obj); },
                             [&](bool added) {
                                 if (added) {
                                     EXPECT_EQ(sc.get_object_count(), count + 1);
                                     EXPECT_EQ(sc.get_object(obj.get_name()), &obj);
                                     EXPECT_EQ(sc.ownership.count(&obj), 1u);
                                 } else {
                                     EXPECT_EQ(sc.get_object_count(), count);
                                     EXPECT_EQ(sc.get_object("pin"), pin_before);
                                     EXPECT_EQ(sc.get_object("new"), new_before);
                                     EXPECT_EQ(sc.object_index.count("new"), new_entries);
                                     EXPECT_EQ(sc.ownership.count(&obj), 0u);
                                 }
                             });
        // Stack objects: the scene must not delete them.
        sc.set_owned(&obj, false);
        sc.remove_object(obj.get_name());
    }
}

TEST(SceneAlloc, FailedAddCameraStoresNothingAndActivatesNothing) {
    scene sc;
    morva::camera cam;
    fail_each_allocation([&] { return sc.add_camera(&cam); },
                         [&](bool added) {
                             EXPECT_EQ(sc.get_camera_count(), added ? 1 : 0);
                             EXPECT_EQ(sc.active_camera, added ? &cam : nullptr);
                             EXPECT_EQ(sc.ownership.count(&cam), added ? 1u : 0u);
                         });
    sc.set_owned(&cam, false);

    morva::light lt(Vector3(0, 0, 0), Vector4(1, 1, 1, 1));
    fail_each_allocation([&] { return sc.add_light(&lt); },
                         [&](bool added) {
                             EXPECT_EQ(sc.get_light_count(), added ? 1 : 0);
                             EXPECT_EQ(sc.ownership.count(&lt), added ? 1u : 0u);
                         });
    sc.set_owned(&lt, false);
}

}  // namespace
