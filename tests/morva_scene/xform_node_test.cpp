#include "morva/src/scene/xform_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/math/expect.h"
#include "tests/morva_mesh/expect_vec.h"

namespace {

using morva::xform_node;

const float HALF_PI = 1.5707963f;

Vector3 translation_of(const Matrix4x4 &m) {
    return Vector3(m[0][3], m[1][3], m[2][3]);
}

TEST(XformNode, NewNodeIsTheIdentity) {
    xform_node node;
    ExpectNear(Matrix4x4(), node.get_xform_matrix(0), 1e-5f);
    expect_vec(node.get_position(0), 0, 0, 0, 0);
    expect_vec(node.get_scaling(0), 1, 1, 1, 0);
    Quaternion q = node.get_rotation(0);
    EXPECT_EQ(q.w, 1);
    expect_vec(q.v, 0, 0, 0, 0);
    EXPECT_EQ(node.get_name(), nullptr);
    EXPECT_EQ(node.get_children(), nullptr);
    EXPECT_EQ(node.get_children_count(), 0);
}

TEST(XformNode, SettersAtTheCachedTimeInvalidateOthersDoNot) {
    xform_node node;
    node.set_position(Vector3(1, 2, 3), 0);
    expect_vec(translation_of(node.get_xform_matrix(0)), 1, 2, 3);

    node.set_position(Vector3(4, 5, 6), 0);
    EXPECT_EQ(node.position.keys.size(), 1u);
    expect_vec(translation_of(node.get_xform_matrix(0)), 4, 5, 6);

    // A key at another time that changes the value at time 0 leaves the matrix cached for
    // time 0 in place.
    xform_node other;
    ExpectNear(Matrix4x4(), other.get_xform_matrix(0), 1e-5f);
    other.set_position(Vector3(1, 2, 3), 5);
    expect_vec(other.get_node_position(0), 1, 2, 3, 0);
    ExpectNear(Matrix4x4(), other.get_xform_matrix(0), 1e-5f);
    other.invalidate();
    expect_vec(translation_of(other.get_xform_matrix(0)), 1, 2, 3);
}

TEST(XformNode, CacheIsValidForTimeMinusOneToo) {
    xform_node node;
    node.set_position(Vector3(1, 0, 0), 0);
    // -1 marks an invalid cache, but it is also a time a caller may ask for.
    expect_vec(translation_of(node.get_xform_matrix(-1)), 1, 0, 0);
}

TEST(XformNode, PivotIsFixedUnderRotationAndScaling) {
    xform_node node;
    node.set_pivot(Vector3(1, 0, 0));
    node.set_rotation(HALF_PI, Vector3(0, 0, 1), 0);
    node.set_scaling(Vector3(2, 3, 4), 0);
    Matrix4x4 m = node.get_xform_matrix(0);
    expect_vec(Vector3(1, 0, 0).transformed(m), 1, 0, 0);
    // The node matrix rotates by the conjugate of the key: (2, 0, 0) -> pivot + (0, -2, 0).
    expect_vec(Vector3(2, 0, 0).transformed(m), 1, -2, 0);
}

TEST(XformNode, MatrixComposesTranslationRotationScaling) {
    xform_node node;
    node.set_position(Vector3(10, 0, 0), 0);
    node.set_rotation(Vector3(0, 0, HALF_PI), 0);  // Euler form
    node.set_scaling(Vector3(2, 1, 1), 0);
    // S first, then R (by the conjugate: x -> -y), then T.
    expect_vec(Vector3(1, 0, 0).transformed(node.get_xform_matrix(0)), 10, -2, 0);
    Matrix4x4 inv = node.get_inv_xform_matrix(0);
    expect_vec(Vector3(10, -2, 0).transformed(inv), 1, 0, 0);
    Matrix3x3 rot = node.get_rot_matrix(0);
    EXPECT_NEAR(rot[0][1], 1, 1e-6f);
}

// Euler angles compose as (qx * qy) * qz; with two axes the other order is another turn.
TEST(XformNode, EulerRotationComposesXThenYThenZ) {
    xform_node node;
    node.set_rotation(Vector3(HALF_PI, HALF_PI, 0), 0);
    const Quaternion by_hand =
        Quaternion(Vector3(1, 0, 0), HALF_PI) * Quaternion(Vector3(0, 1, 0), HALF_PI);
    ExpectNear(by_hand, node.get_node_rotation(0), 1e-6f);
    // The matrix turns by the conjugate: -pi/2 about x takes y to -z, then -pi/2 about y
    // takes -z to x.
    expect_vec(Vector3(0, 1, 0).transformed(node.get_xform_matrix(0)), 1, 0, 0);

    xform_node three;
    three.set_rotation(Vector3(0.3f, -0.7f, 1.1f), 0);
    ExpectNear(Quaternion(Vector3(1, 0, 0), 0.3f) * Quaternion(Vector3(0, 1, 0), -0.7f) *
                   Quaternion(Vector3(0, 0, 1), 1.1f),
               three.get_node_rotation(0), 1e-6f);
}

// Every setter that keys a track, timed or composing: at the cached time the matrix is
// computed anew, at any other time the cached one stays (on a fresh node the new key changes
// the value at the cached time too, so a needless invalidation would show).
TEST(XformNode, EverySetterInvalidatesAtTheCachedTimeOnly) {
    const struct {
        const char *name;
        void (*apply)(xform_node &node, int time);
    } setters[] = {
        {"set_position", [](xform_node &n, int t) { n.set_position(Vector3(1, 2, 3), t); }},
        {"set_rotation angle",
         [](xform_node &n, int t) { n.set_rotation(HALF_PI, Vector3(0, 0, 1), t); }},
        {"set_rotation euler",
         [](xform_node &n, int t) { n.set_rotation(Vector3(0, HALF_PI, 0), t); }},
        {"set_rotation quaternion",
         [](xform_node &n, int t) { n.set_rotation(Quaternion(Vector3(1, 0, 0), HALF_PI), t); }},
        {"set_scaling", [](xform_node &n, int t) { n.set_scaling(Vector3(2, 3, 4), t); }},
        {"translate", [](xform_node &n, int t) { n.translate(Vector3(1, 2, 3), t); }},
        {"rotate angle", [](xform_node &n, int t) { n.rotate(HALF_PI, Vector3(0, 0, 1), t); }},
        {"rotate euler", [](xform_node &n, int t) { n.rotate(Vector3(0, HALF_PI, 0), t); }},
        {"rotate quaternion",
         [](xform_node &n, int t) { n.rotate(Quaternion(Vector3(1, 0, 0), HALF_PI), t); }},
        {"scale", [](xform_node &n, int t) { n.scale(Vector3(2, 3, 4), t); }},
    };
    const Vector3 probe(1, 1, 1);
    for (const auto &s : setters) {
        SCOPED_TRACE(s.name);
        xform_node elsewhen;
        expect_vec(probe.transformed(elsewhen.get_xform_matrix(0)), 1, 1, 1);
        s.apply(elsewhen, 5);
        expect_vec(probe.transformed(elsewhen.get_xform_matrix(0)), 1, 1, 1);
        elsewhen.invalidate();
        const Vector3 moved = probe.transformed(elsewhen.get_xform_matrix(0));
        EXPECT_GT((moved - probe).length(), 0.5f) << "the case shows nothing";

        xform_node now;
        now.get_xform_matrix(0);
        s.apply(now, 0);
        ExpectNear(moved, probe.transformed(now.get_xform_matrix(0)), 1e-5f);
    }
}

TEST(XformNode, ParentMatrixAppliesAndMovingItLeavesTheChildCache) {
    xform_node parent, child;
    parent.set_position(Vector3(10, 0, 0), 0);
    child.set_position(Vector3(1, 0, 0), 0);
    parent.add_child(&child);
    EXPECT_EQ(child.parent, &parent);
    expect_vec(translation_of(child.get_xform_matrix(0)), 11, 0, 0);

    parent.set_position(Vector3(20, 0, 0), 0);
    expect_vec(translation_of(parent.get_xform_matrix(0)), 20, 0, 0);
    expect_vec(translation_of(child.get_xform_matrix(0)), 11, 0, 0);
    child.invalidate();
    expect_vec(translation_of(child.get_xform_matrix(0)), 21, 0, 0);
}

TEST(XformNode, WorldPositionFollowsTheLiteralFormula) {
    xform_node parent, child;
    parent.set_position(Vector3(2, 0, 0), 0);
    parent.set_rotation(HALF_PI, Vector3(0, 0, 1), 0);
    parent.set_scaling(Vector3(3, 3, 3), 0);
    child.set_position(Vector3(5, 0, 0), 0);
    parent.add_child(&child);
    // L = (5,0,0) - P = (3,0,0); rotated by the conjugate of the world rotation (-90 deg
    // about z): (0,-3,0); plus P + P rotated: (2,0,0) + (0,-2,0); times the parent's scale.
    expect_vec(child.get_position(0), 6, -15, 0);
    Quaternion q = child.get_rotation(0);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q.v.z, std::sqrt(0.5f), 1e-6f);
    expect_vec(child.get_scaling(0), 3, 3, 3);
}

TEST(XformNode, ComposingSettersAddOrCompose) {
    xform_node node;
    node.set_position(Vector3(5, 0, 0), 0);
    node.translate(Vector3(1, 0, 0), 10);
    ASSERT_EQ(node.position.keys.size(), 2u);
    expect_vec(node.position.keys[1].value, 1, 0, 0, 0);
    node.translate(Vector3(1, 2, 0), 10);
    expect_vec(node.position.keys[1].value, 2, 2, 0, 0);

    node.scale(Vector3(2, 2, 2), 0);
    node.scale(Vector3(1, 3, 0.5f), 0);
    expect_vec(node.get_node_scaling(0), 2, 6, 1, 0);

    node.rotate(HALF_PI, Vector3(0, 0, 1), 0);
    node.rotate(Vector3(HALF_PI, 0, 0), 0);
    // Composed from the left: the x rotation is applied after the z one.
    Quaternion q = node.get_node_rotation(0);
    expect_vec(Vector3(1, 0, 0).transformed(q), 0, 0, 1);

    // The composing setters invalidate at the cached time only.
    Matrix4x4 before = node.get_xform_matrix(0);
    node.translate(Vector3(1, 0, 0), 5);
    ExpectNear(before, node.get_xform_matrix(0), 1e-5f);
    node.translate(Vector3(1, 0, 0), 0);
    expect_vec(translation_of(node.get_xform_matrix(0)), 6, 0, 0);
}

TEST(XformNode, ModesAndResets) {
    xform_node node;
    node.set_interpolator(morva::INTERP_CUBIC);
    node.set_extrapolator(morva::EXTRAP_REPEAT);
    node.reset_position();
    EXPECT_EQ(node.position.interpolation, morva::INTERP_LINEAR);
    EXPECT_EQ(node.rotation.interpolation, morva::INTERP_CUBIC);
    EXPECT_EQ(node.scaling.interpolation, morva::INTERP_CUBIC);
    EXPECT_EQ(node.scaling.extrapolation, morva::EXTRAP_REPEAT);

    node.set_scaling(Vector3(2, 2, 2), 0);
    node.get_xform_matrix(0);
    node.reset_xform();
    EXPECT_FALSE(node.cache_valid);
    EXPECT_TRUE(node.scaling.keys.empty());
    expect_vec(node.get_node_scaling(0), 1, 1, 1, 0);
}

TEST(XformNode, ChildrenAreListedOnceAndRemovedWithoutUnlinking) {
    xform_node parent, a, b, stranger;
    parent.add_child(&a);
    parent.add_child(&b);
    parent.add_child(&a);
    ASSERT_EQ(parent.get_children_count(), 2);
    EXPECT_EQ(parent.get_children()[0], &a);
    EXPECT_EQ(parent.get_children()[1], &b);

    parent.remove_child(&stranger);
    EXPECT_EQ(parent.get_children_count(), 2);
    a.get_xform_matrix(0);
    parent.remove_child(&a);
    EXPECT_EQ(parent.get_children_count(), 1);
    EXPECT_EQ(a.parent, &parent);
    EXPECT_FALSE(a.cache_valid);

    // Moving b under a: it stays in its old parent's list.
    a.add_child(&b);
    EXPECT_EQ(b.parent, &a);
    EXPECT_EQ(parent.get_children_count(), 1);
}

TEST(XformNode, RefusesToBecomeItsOwnAncestor) {
    xform_node a, b, c;
    a.add_child(&b);
    b.add_child(&c);
    c.add_child(&a);
    a.add_child(&a);
    EXPECT_EQ(a.parent, nullptr);
    EXPECT_EQ(c.get_children_count(), 0);
    EXPECT_EQ(a.get_children_count(), 1);

    // Copying a descendant's links onto its ancestor must not close a loop either.
    a.copy_from(&c);
    EXPECT_EQ(a.parent, nullptr);

    xform_node p, q;
    p.add_child(&q);
    q.copy_from(&p);  // would list q as its own child
    EXPECT_EQ(q.get_children_count(), 0);
    q.parent = &p;
    p.copy_from(&q);  // would make p its own parent
    EXPECT_EQ(p.parent, nullptr);

    c.set_position(Vector3(1, 0, 0), 0);
    expect_vec(translation_of(c.get_xform_matrix(0)), 1, 0, 0);
}

TEST(XformNode, CloneAndCopiesAreIndependent) {
    xform_node parent, node;
    parent.add_child(&node);
    node.set_name("pin");
    node.set_position(Vector3(1, 2, 3), 7);
    node.set_pivot(Vector3(0, 1, 0));

    testing::internal::CaptureStdout();
    xform_node *copy = node.clone();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "xform_node::clone\n");
    ASSERT_NE(copy->get_name(), nullptr);
    EXPECT_STREQ(copy->get_name(), "pin");
    EXPECT_NE(copy->get_name(), node.get_name());
    EXPECT_EQ(copy->parent, &parent);
    EXPECT_EQ(parent.get_children_count(), 1);
    expect_vec(copy->get_node_position(7), 1, 2, 3, 0);
    expect_vec(copy->get_pivot(), 0, 1, 0, 0);

    copy->set_name("other");
    copy->set_position(Vector3(0, 0, 0), 7);
    EXPECT_STREQ(node.get_name(), "pin");
    expect_vec(node.get_node_position(7), 1, 2, 3, 0);
    delete copy;

    xform_node assigned;
    assigned = node;
    assigned = assigned;
    EXPECT_STREQ(assigned.get_name(), "pin");
    EXPECT_NE(assigned.get_name(), node.get_name());

    node.copy_from(&node);
    EXPECT_STREQ(node.get_name(), "pin");
    node.set_name(nullptr);
    EXPECT_EQ(node.get_name(), nullptr);
}

}  // namespace
