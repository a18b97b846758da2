// Mesh data operations, without GL: the capability record is empty, so no buffer objects
// are made, and no mesh here is ever drawn, so no display list exists.
#include "morva/src/mesh/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "morva/src/base/log.h"
#include "tests/morva_mesh/expect_vec.h"

namespace {

using morva::mesh;

// n positions (i, 10 i, 100 i) and, when asked, normals (0, 0, i), tangents (i, 0, 0) and
// texture coordinates (i, -i).
void fill(mesh &m, int n, bool normals, bool tangents, bool texcoords) {
    // Each value is tied to its index, so a test can tell which source element landed where:
    // element 2 is position (2, 20, 200), normal (0, 0, 2), tangent (2, 0, 0) and texture
    // coordinate (2, -2). All four vectors are built even when only some are set.
    std::vector<Vector3> pos, norm, tang;
    std::vector<Vector2> tc;
    for (int i = 0; i < n; i++) {
        pos.emplace_back(i, 10 * i, 100 * i);
        norm.emplace_back(0, 0, i);
        tang.emplace_back(i, 0, 0);
        tc.emplace_back(i, -i);
    }
    // An ASSERT inside this void helper only returns from fill, not from the calling test; the
    // caller keeps running after a fatal failure here.
    ASSERT_TRUE(m.set_attrib_data(morva::MESH_ATTR_VERTEX, pos.data(), n));
    if (normals) {
        ASSERT_TRUE(m.set_attrib_data(morva::MESH_ATTR_NORMAL, norm.data(), n));
    }
    if (tangents) {
        ASSERT_TRUE(m.set_attrib_data(morva::MESH_ATTR_TANGENT, tang.data(), n));
    }
    if (texcoords) {
        ASSERT_TRUE(m.set_attrib_data(morva::MESH_ATTR_TEXCOORD, tc.data(), n));
    }
}

// Taking the vector by value lets callers pass a braced list; the count handed over is its size.
void set_indices(mesh &m, std::vector<unsigned> idx) {
    ASSERT_TRUE(m.set_attrib_data(morva::MESH_ATTR_INDEX, idx.data(), (int)idx.size()));
}

// Copies the nindex entries into a vector so that tests can compare the whole index array in one
// EXPECT_EQ.
std::vector<unsigned> indices(const mesh &m) {
    return std::vector<unsigned>(m.index, m.index + m.nindex);
}

TEST(Mesh, NewMeshIsEmpty) {
    mesh m;
    // -1 and 5 lie just outside the attribute numbers 0 to 4 used throughout this file, so both
    // ends of the range are probed.
    for (int attr = -1; attr <= 5; attr++) {
        EXPECT_EQ(m.get_attrib_count(attr), 0);
    }
    EXPECT_EQ(m.vert, nullptr);
    EXPECT_EQ(m.index, nullptr);
    EXPECT_FALSE(m.dynamic);
    EXPECT_EQ(m.dlist, 0u);
    EXPECT_EQ(m.vbo[0], 0u);
}

TEST(Mesh, SetAttribDataRefusesWrongAttributesAndCounts) {
    mesh m;
    fill(m, 3, true, false, false);
    Vector3 v3[2];
    Vector2 v2[2];
    unsigned u[2] = {0, 1};
    // Each refused call has an attribute out of range, an element type that does not match the
    // attribute (Vector3 for texture coordinates or indices, Vector2 for positions, unsigned for
    // texture coordinates), or a negative count.
    EXPECT_FALSE(m.set_attrib_data(3, v3, 2));
    EXPECT_FALSE(m.set_attrib_data(4, v3, 2));
    EXPECT_FALSE(m.set_attrib_data(5, v3, 2));
    EXPECT_FALSE(m.set_attrib_data(-1, v3, 2));
    EXPECT_FALSE(m.set_attrib_data(0, v2, 2));
    EXPECT_FALSE(m.set_attrib_data(5, v2, 2));
    EXPECT_FALSE(m.set_attrib_data(3, u, 2));
    EXPECT_FALSE(m.set_attrib_data(0, v3, -1));
    EXPECT_FALSE(m.set_attrib_data(3, v2, -5));
    EXPECT_FALSE(m.set_attrib_data(4, u, -2));
    // The earlier contents survive every refusal: three positions and three normals, still no
    // texture coordinates or indices, and vert[2] still (2, 20, 200).
    EXPECT_EQ(m.nvert, 3);
    EXPECT_EQ(m.nnorm, 3);
    EXPECT_EQ(m.ntc, 0);
    EXPECT_EQ(m.index, nullptr);
    expect_vec(m.vert[2], 2, 20, 200);
}

TEST(Mesh, SetAttribDataWithoutSourceZeroFills) {
    mesh m;
    fill(m, 3, true, true, true);
    // A null source with count 4 makes a zeroed array of four normals, even though there are only
    // three positions; counts per attribute may differ.
    ASSERT_TRUE(
        m.set_attrib_data(morva::MESH_ATTR_NORMAL, static_cast<const Vector3 *>(nullptr), 4));
    EXPECT_EQ(m.nnorm, 4);
    for (int i = 0; i < 4; i++) {
        // The fifth argument of expect_vec is the tolerance, so 0 demands exact zeros.
        expect_vec(m.norm[i], 0, 0, 0, 0);
    }
}

TEST(Mesh, TypedGettersGiveNullForOtherAttributes) {
    mesh m;
    fill(m, 3, true, true, true);
    set_indices(m, {0, 1, 2});
    const mesh &cm = m;
    // A pointer comes back only when the requested element type matches the attribute: Vector3 for
    // 0 to 2, Vector2 for 3, unsigned for 4. The const overload behaves the same way.
    EXPECT_EQ(m.get_attrib_data<Vector3>(0), m.vert);
    EXPECT_EQ(cm.get_attrib_data<Vector3>(2), m.tang);
    EXPECT_EQ(m.get_attrib_data<Vector3>(3), nullptr);
    EXPECT_EQ(m.get_attrib_data<Vector2>(3), m.texcoord);
    EXPECT_EQ(cm.get_attrib_data<Vector2>(0), nullptr);
    EXPECT_EQ(m.get_attrib_data<unsigned>(4), m.index);
    EXPECT_EQ(cm.get_attrib_data<unsigned>(5), nullptr);
    EXPECT_EQ(m.get_attrib_count(4), 3);
}

// What each operation leaves invalid, starting from a mesh whose buffers, tree and bounds
// are all marked current.
struct invalidation_case {
    const char *name;
    // When set, indices 0 to 5 are added before the operation, for the cases that touch the index
    // array.
    bool indexed;
    // Plain function pointer, so each case is written as a captureless lambda.
    void (*op)(mesh &m);
    std::vector<int> buffers;  // vbo_valid entries cleared
    bool kdtree_cleared;
    bool bounds_cleared;
};

// Six elements, matching the six that each case starts with, so the per-vertex counts stay equal
// after a replacement.
const Vector3 some_v3[6];
const Vector2 some_v2[6];
const unsigned some_idx[6] = {0, 1, 2, 2, 1, 0};

// Calling the non-const typed getter counts as a write: it clears that attribute's buffer flag,
// and for positions also the tree, but not the bounds. Replacing positions clears the bounds too.
// Changing indices clears the tree but not the bounds.
const invalidation_case invalidation_cases[] = {
    {"set positions", false, [](mesh &m) { m.set_attrib_data(0, some_v3, 6); }, {0}, true, true},
    {"set normals", false, [](mesh &m) { m.set_attrib_data(1, some_v3, 6); }, {1}, false, false},
    {"set tangents", false, [](mesh &m) { m.set_attrib_data(2, some_v3, 6); }, {2}, false, false},
    {"set texcoords", false, [](mesh &m) { m.set_attrib_data(3, some_v2, 6); }, {3}, false, false},
    {"set indices", true, [](mesh &m) { m.set_attrib_data(4, some_idx, 6); }, {4}, true, false},
    {"write positions", false, [](mesh &m) { m.get_attrib_data<Vector3>(0); }, {0}, true, false},
    {"write normals", false, [](mesh &m) { m.get_attrib_data<Vector3>(1); }, {1}, false, false},
    {"write tangents", false, [](mesh &m) { m.get_attrib_data<Vector3>(2); }, {2}, false, false},
    {"write texcoords", false, [](mesh &m) { m.get_attrib_data<Vector2>(3); }, {3}, false, false},
    {"write indices", true, [](mesh &m) { m.get_attrib_data<unsigned>(4); }, {4}, true, false},
    {"read",
     true,
     [](mesh &m) {
         // Reads through a const reference must leave every flag set.
         const mesh &cm = m;
         cm.get_attrib_data<Vector3>(0);
         cm.get_attrib_data<Vector2>(3);
         cm.get_attrib_data<unsigned>(4);
     },
     {},
     false,
     false},
    {"merge",
     false,
     [](mesh &m) {
         // The other mesh has positions, normals, tangents and texture coordinates, so all four
         // buffers of m change.
         mesh other;
         fill(other, 3, true, true, true);
         m.merge(other);
     },
     {0, 1, 2, 3},
     true,
     true},
    {"merge indexed",
     true,
     [](mesh &m) {
         // The other mesh has only positions and indices. All five buffers are cleared, because
         // m's normals, tangents and texture coordinates grow as well.
         mesh other;
         fill(other, 3, false, false, false);
         set_indices(other, {0, 1, 2});
         m.merge(other);
     },
     {0, 1, 2, 3, 4},
     true,
     true},
    {"invert winding", false, [](mesh &m) { m.invert_winding(); }, {0, 1, 2, 3}, false, false},
    {"invert winding indexed", true, [](mesh &m) { m.invert_winding(); }, {4}, false, false},
    {"flip normals", false, [](mesh &m) { m.flip_normals(); }, {1}, false, false},
    // New normals in the existing array must reach the buffer object too.
    {"smooth normals", false, [](mesh &m) { m.calc_normals(); }, {1}, false, false},
    // The positions move, so the tree of the old ones goes too.
    {"transform", false, [](mesh &m) { m.transform(Matrix4x4()); }, {0, 1, 2}, true, true},
};

TEST(Mesh, OperationsInvalidateWhatTheyChange) {
    for (const invalidation_case &c : invalidation_cases) {
        SCOPED_TRACE(c.name);
        mesh m;
        fill(m, 6, true, true, true);
        if (c.indexed) {
            set_indices(m, {0, 1, 2, 3, 4, 5});
        }
        // Marks every buffer, the tree and the bounds current directly, without any GL, so that
        // only the operation can clear them.
        std::fill(m.vbo_valid, m.vbo_valid + morva::MESH_NUM_ATTRIBS, true);
        m.kdtree_valid = true;
        m.bounds_valid = true;

        c.op(m);

        for (int attr = 0; attr < morva::MESH_NUM_ATTRIBS; attr++) {
            // An attribute listed in the case must now be invalid; every other attribute must
            // still be valid.
            bool cleared = std::find(c.buffers.begin(), c.buffers.end(), attr) != c.buffers.end();
            EXPECT_EQ(m.vbo_valid[attr], !cleared) << "attribute " << attr;
        }
        EXPECT_EQ(m.kdtree_valid, !c.kdtree_cleared);
        EXPECT_EQ(m.bounds_valid, !c.bounds_cleared);
    }
}

TEST(Mesh, CopiesAreDeepAndIndependent) {
    mesh a;
    fill(a, 3, true, true, true);
    set_indices(a, {2, 1, 0});
    a.dynamic = true;

    // The copy constructor gives b its own arrays: writes to b below leave a's vertex 0 at the
    // origin and a's first index at 2. The dynamic flag is copied too.
    mesh b(a);
    EXPECT_NE(b.vert, a.vert);
    EXPECT_NE(b.index, a.index);
    EXPECT_EQ(b.nvert, 3);
    EXPECT_EQ(b.ntc, 3);
    EXPECT_TRUE(b.dynamic);
    b.vert[0] = Vector3(7, 7, 7);
    b.index[0] = 9;
    expect_vec(a.vert[0], 0, 0, 0);
    EXPECT_EQ(a.index[0], 2u);

    mesh c;
    fill(c, 6, false, false, false);
    // Assignment replaces c's six positions with a's three. The self-assignment that follows must
    // keep that data intact.
    c = a;
    c = c;
    EXPECT_EQ(c.nvert, 3);
    EXPECT_NE(c.vert, a.vert);
    expect_vec(c.vert[1], 1, 10, 100);
    EXPECT_EQ(indices(c), (std::vector<unsigned>{2, 1, 0}));
    // Each destructor frees its own arrays; the sanitizer build catches a double free.
}

TEST(Mesh, MergeIndexedOffsetsTheAppendedIndices) {
    mesh a, b;
    fill(a, 3, false, false, false);
    set_indices(a, {0, 1, 2});
    fill(b, 4, false, false, false);
    set_indices(b, {0, 1, 2, 2, 1, 3});
    // b's indices are shifted by a's three vertices: {0,1,2,2,1,3} becomes {3,4,5,5,4,6}, and b's
    // vertex 3, (3, 30, 300), lands at position 6.
    ASSERT_TRUE(a.merge(b));
    EXPECT_EQ(a.nvert, 7);
    EXPECT_EQ(indices(a), (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 5, 4, 6}));
    expect_vec(a.vert[6], 3, 30, 300);
}

TEST(Mesh, MergeListsAppendsEveryArray) {
    mesh a, b;
    fill(a, 3, true, false, true);
    fill(b, 6, true, false, true);
    // Arrays both meshes have are appended. norm[8] is b's norm[5], (0, 0, 5), and texcoord[4] is
    // b's texcoord[1], (1, -1). Tangents, absent in both meshes, stay null.
    ASSERT_TRUE(a.merge(b));
    EXPECT_EQ(a.nvert, 9);
    EXPECT_EQ(a.nnorm, 9);
    EXPECT_EQ(a.ntc, 9);
    EXPECT_EQ(a.tang, nullptr);
    EXPECT_EQ(a.index, nullptr);
    expect_vec(a.norm[8], 0, 0, 5);
    EXPECT_FLOAT_EQ(a.texcoord[4].y, -1);
}

TEST(Mesh, MergePadsArraysOnlyOneMeshHas) {
    mesh a, b;
    fill(a, 3, true, false, false);
    fill(b, 3, false, true, true);
    // The side that lacks an array is padded with zeros. norm[5] is zero padding for b, tang[2] is
    // zero padding for a, tang[5] is b's tang[2], texcoord[1] is zero padding and texcoord[4] is
    // b's texcoord[1].
    ASSERT_TRUE(a.merge(b));
    EXPECT_EQ(a.nvert, 6);
    ASSERT_EQ(a.nnorm, 6);
    ASSERT_EQ(a.ntang, 6);
    ASSERT_EQ(a.ntc, 6);
    expect_vec(a.norm[2], 0, 0, 2);
    expect_vec(a.norm[5], 0, 0, 0, 0);
    expect_vec(a.tang[2], 0, 0, 0, 0);
    expect_vec(a.tang[5], 2, 0, 0);
    EXPECT_FLOAT_EQ(a.texcoord[1].y, 0);
    EXPECT_FLOAT_EQ(a.texcoord[4].y, -1);
}

TEST(Mesh, MergeWithItselfDoublesIt) {
    mesh a;
    fill(a, 3, true, false, false);
    set_indices(a, {0, 1, 2});
    // Merging a mesh into itself appends a copy: the indices {0,1,2} gain {3,4,5}, and vert[5]
    // repeats vert[2].
    ASSERT_TRUE(a.merge(a));
    EXPECT_EQ(a.nvert, 6);
    EXPECT_EQ(a.nnorm, 6);
    EXPECT_EQ(indices(a), (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
    expect_vec(a.vert[5], 2, 20, 200);
}

// Collects the messages passed to the error callback; each test clears it just before the calls
// whose messages it counts.
std::vector<std::string> logged;

TEST(Mesh, MergeRefusesIndexedWithNonIndexed) {
    morva::add_log_callback([](const char *msg) { logged.push_back(msg); }, morva::LOG_ERROR);
    mesh a, b;
    fill(a, 3, false, false, false);
    set_indices(a, {0, 1, 2});
    fill(b, 3, false, false, false);
    // Cleared after fill and set_indices, so only messages from the two merges are counted.
    logged.clear();
    // Both directions are refused with the same message each time, and neither mesh changes; b
    // gains no indices.
    EXPECT_FALSE(a.merge(b));
    EXPECT_FALSE(b.merge(a));
    EXPECT_EQ(a.nvert, 3);
    EXPECT_EQ(b.nvert, 3);
    EXPECT_EQ(b.index, nullptr);
    EXPECT_EQ(logged, std::vector<std::string>(
                          2, "merging of an indexed with a non-indexed mesh not supported yet"));
    morva::destroy_log_targets();
}

TEST(Mesh, InvertWindingSwapsFirstAndLastCorner) {
    mesh m;
    fill(m, 6, true, true, true);
    // Without indices each triangle's first and third entries swap in all four arrays. Since fill
    // stores the index in each value, the order reads 2,1,0,5,4,3.
    m.invert_winding();
    const float order[] = {2, 1, 0, 5, 4, 3};
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(m.vert[i].x, order[i]);
        EXPECT_FLOAT_EQ(m.norm[i].z, order[i]);
        EXPECT_FLOAT_EQ(m.tang[i].x, order[i]);
        EXPECT_FLOAT_EQ(m.texcoord[i].x, order[i]);
    }

    mesh idx;
    fill(idx, 3, false, false, false);
    set_indices(idx, {0, 1, 2, 0, 2, 1});
    // With indices only the index array changes: {0,1,2,0,2,1} becomes {2,1,0,1,2,0}, and the
    // positions stay in place.
    idx.invert_winding();
    EXPECT_EQ(indices(idx), (std::vector<unsigned>{2, 1, 0, 1, 2, 0}));
    expect_vec(idx.vert[0], 0, 0, 0);
}

// Per-vertex arrays of another length than the positions break the invariant: in every
// build the call is refused with a logged error and leaves every array as it was.
TEST(Mesh, InvertWindingRefusesUnequalArrayCounts) {
    morva::add_log_callback([](const char *msg) { logged.push_back(msg); }, morva::LOG_ERROR);
    const struct {
        int attr;
        // Text expected somewhere in the logged message for that attribute.
        const char *check;
    } cases[] = {{morva::MESH_ATTR_NORMAL, "nvert == nnorm"},
                 {morva::MESH_ATTR_TANGENT, "nvert == ntang"},
                 {morva::MESH_ATTR_TEXCOORD, "nvert == ntc"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.check);
        mesh m;
        fill(m, 6, true, true, true);
        Vector3 short3[4] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
        Vector2 short2[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        // The array type must match the attribute, since set_attrib_data refuses a mismatch.
        ASSERT_TRUE(c.attr == morva::MESH_ATTR_TEXCOORD ? m.set_attrib_data(c.attr, short2, 4)
                                                        : m.set_attrib_data(c.attr, short3, 4));
        logged.clear();
        m.invert_winding();
        // Exactly one error is logged per refused call.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(c.check), std::string::npos) << logged[0];
        // Positions still read 0 to 5 in order, and the first entry of each other array is
        // unmoved; a swap would have brought a 2 there.
        for (int i = 0; i < 6; i++) {
            EXPECT_FLOAT_EQ(m.vert[i].x, i);
        }
        EXPECT_FLOAT_EQ(m.norm[0].z, 0);
        EXPECT_FLOAT_EQ(m.tang[0].x, 0);
        EXPECT_FLOAT_EQ(m.texcoord[0].x, 0);
    }
    morva::destroy_log_targets();
}

TEST(Mesh, FlipNormalsNegatesThem) {
    mesh m;
    fill(m, 3, true, false, false);
    // (0, 0, 2) becomes (0, 0, -2). A mesh without normals keeps none.
    m.flip_normals();
    expect_vec(m.norm[2], 0, 0, -2);

    mesh bare;
    fill(bare, 3, false, false, false);
    bare.flip_normals();
    EXPECT_EQ(bare.norm, nullptr);
}

TEST(Mesh, TransformMovesPointsAndCarriesNormalsByTheInverseTranspose) {
    mesh m;
    Vector3 pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Vector3 norm[3] = {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}};
    ASSERT_TRUE(m.set_attrib_data(0, pos, 3));
    ASSERT_TRUE(m.set_attrib_data(1, norm, 3));
    ASSERT_TRUE(m.set_attrib_data(2, norm, 3));
    // Asking for the bounds before the transform makes them current, so the later value shows that
    // transform dropped them.
    expect_vec(m.get_max(), 1, 1, 0);

    Matrix4x4 xf;
    xf.set_translation(Vector3(5, 0, 0));
    xf.scale(Vector4(2, 1, 1, 1));
    // Points are scaled and then moved: (1,0,0) goes to (2,0,0), then to (7,0,0). Normals and
    // tangents use the inverse transpose of the x scale by 2, so (1,1,0) becomes (0.5, 1, 0).
    m.transform(xf);
    expect_vec(m.vert[0], 5, 0, 0);
    expect_vec(m.vert[1], 7, 0, 0);
    // Not renormalised.
    expect_vec(m.norm[2], 0.5f, 1, 0);
    expect_vec(m.tang[0], 0.5f, 1, 0);
    expect_vec(m.get_max(), 7, 1, 0);
}

TEST(Mesh, BoundsAndCentroid) {
    mesh m;
    Vector3 pos[3] = {{-1, -5, 2}, {3, -2, 0}, {1, -8, -2}};
    ASSERT_TRUE(m.set_attrib_data(0, pos, 3));
    expect_vec(m.get_min(), -1, -8, -2);
    expect_vec(m.get_max(), 3, -2, 2);
    // Per-axis minimum and maximum. The mean of the three points and the middle of the box both
    // give (1, -5, 0).
    expect_vec(m.get_centroid(), 1, -5, 0);
    EXPECT_TRUE(m.bounds_valid);
}

TEST(Mesh, EmptyMeshHasZeroBounds) {
    mesh m;
    // With no positions, min, max and centroid are all exactly zero.
    expect_vec(m.get_min(), 0, 0, 0, 0);
    expect_vec(m.get_max(), 0, 0, 0, 0);
    expect_vec(m.get_centroid(), 0, 0, 0, 0);
}

// Two triangles in different planes sharing the edge (0,0,0)-(1,0,0).
void two_triangles(mesh &m, int extra_positions) {
    std::vector<Vector3> pos = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},   // normal +z, area 0.5
                                {1, 0, 0}, {0, 0, 0}, {0, 0, 2}};  // normal +y, area 1
    for (int i = 0; i < extra_positions; i++) {
        // Extra positions sit past the last whole triangle.
        pos.emplace_back(0, 0, 0);  // coincides with shared corners
    }
    ASSERT_TRUE(m.set_attrib_data(0, pos.data(), (int)pos.size()));
}

TEST(Mesh, SmoothNormalsWeighSharedCornersByArea) {
    mesh m;
    two_triangles(m, 0);
    ASSERT_TRUE(m.set_attrib_data(1, static_cast<const Vector3 *>(nullptr), 6));
    // Corners at the same place are found through the tree, which is left current. The
    // unnormalised face normals (0,0,1) and (0,2,0) have lengths twice the areas. Their sum,
    // (0,2,1), is normalised for the four shared corners, while corners 2 and 5 keep their own
    // face normal.
    m.calc_normals();
    EXPECT_TRUE(m.kdtree_valid);
    Vector3 shared = Vector3(0, 2, 1).normalized();
    for (int i : {0, 1, 3, 4}) {
        expect_vec(m.norm[i], shared.x, shared.y, shared.z);
    }
    expect_vec(m.norm[2], 0, 0, 1);
    expect_vec(m.norm[5], 0, 1, 0);
}

TEST(Mesh, SmoothNormalsIgnorePositionsPastTheLastTriangle) {
    mesh m;
    two_triangles(m, 2);
    Vector3 marker[8];
    marker[6] = marker[7] = Vector3(9, 9, 9);
    ASSERT_TRUE(m.set_attrib_data(1, marker, 8));
    // Eight positions make only two whole triangles. The two extras at the origin keep their
    // marker normals and do not pull on corner 0.
    m.calc_normals();
    Vector3 shared = Vector3(0, 2, 1).normalized();
    expect_vec(m.norm[0], shared.x, shared.y, shared.z);
    expect_vec(m.norm[6], 9, 9, 9);
    expect_vec(m.norm[7], 9, 9, 9);
}

TEST(Mesh, SmoothNormalsMakeAMissingNormalArray) {
    mesh m;
    two_triangles(m, 0);
    // Without a normal array, one is made with one entry per position.
    m.calc_normals();
    ASSERT_EQ(m.nnorm, 6);
    expect_vec(m.norm[5], 0, 1, 0);
}

TEST(Mesh, SmoothNormalsFollowATransform) {
    mesh m;
    two_triangles(m, 0);
    m.calc_normals();
    Matrix4x4 xf;
    xf.set_translation(Vector3(100, 0, 0));
    m.transform(xf);
    // After the shift the second pass must find coincident corners at their new places, and gives
    // the same normals as before.
    m.calc_normals();
    Vector3 shared = Vector3(0, 2, 1).normalized();
    expect_vec(m.norm[4], shared.x, shared.y, shared.z);
    expect_vec(m.norm[2], 0, 0, 1);
}

TEST(Mesh, KdTreeNumbersPositionsByTriangle) {
    mesh m;
    fill(m, 7, false, false, false);
    m.build_kdtree();
    // Position 6 is (6, 60, 600). Its item data is 2, the triangle it belongs to (6 / 3). The
    // caller deletes the result.
    auto *res = m.kdt.query_range(6, 60, 600, 0.001f, false);
    ASSERT_EQ(res->size(), 1);
    EXPECT_EQ(*res->item_data(), 2);
    delete res;
}

}  // namespace
