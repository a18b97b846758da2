/*
 * Checks the mesh generators: plane, sphere, cylinder, height field, surface of revolution and
 * general parametric surface. They are checked for vertex and index counts, positions, normals,
 * tangents, texture coordinates and triangle winding. Grid-shaped generators run through one
 * table, each wrapped to a common (mesh, usub, vsub) signature. The probe tests record each
 * callback call, through the void pointer or a global vector, to check the range and order of
 * sampling. Refused arguments must leave an already generated mesh as it was.
 */
#include "morva/src/mesh/meshgen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/morva_mesh/expect_vec.h"

namespace {

using morva::mesh;

// Checks every component, so a NaN or an infinity fails before the length check.
bool finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST(MeshGen, UnitPlaneFixture) {
    mesh m;
    // One subdivision each way gives four corners spanning -1 to 1 in x and z at y 0, all with
    // normal +y and tangent +x.
    ASSERT_TRUE(morva::gen_plane(&m, 1, 1, morva::TEXGEN_XZ));
    ASSERT_EQ(m.nvert, 4);
    ASSERT_EQ(m.nnorm, 4);
    ASSERT_EQ(m.ntang, 4);
    ASSERT_EQ(m.ntc, 4);
    const float pos[4][3] = {{-1, 0, 1}, {-1, 0, -1}, {1, 0, 1}, {1, 0, -1}};
    const float tc[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        expect_vec(m.vert[i], pos[i][0], pos[i][1], pos[i][2]);
        expect_vec(m.norm[i], 0, 1, 0);
        expect_vec(m.tang[i], 1, 0, 0);
        EXPECT_NEAR(m.texcoord[i].x, tc[i][0], 1e-6f);
        EXPECT_NEAR(m.texcoord[i].y, tc[i][1], 1e-6f);
    }
    EXPECT_EQ(std::vector<unsigned>(m.index, m.index + m.nindex),
              (std::vector<unsigned>{0, 2, 3, 0, 3, 1}));
}

TEST(MeshGen, SphereHasRadiusAndOutwardNormals) {
    mesh m;
    // Radius 2 with 4 by 2 subdivisions gives 5 × 3 = 15 vertices and 6 × 4 × 2 = 48 indices.
    // Vertex i × 3 + j is column i, row j, so 12 + j is column 4.
    ASSERT_TRUE(morva::gen_sphere(&m, 2, 4, 2, 1, 1, morva::TEXGEN_UV));
    ASSERT_EQ(m.nvert, 15);
    ASSERT_EQ(m.nindex, 48);
    for (int i = 0; i < m.nvert; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(m.vert[i].length(), 2, 1e-5f);
        // An outward normal is the position divided by the radius of 2.
        expect_vec(m.norm[i], m.vert[i].x / 2, m.vert[i].y / 2, m.vert[i].z / 2);
        // The bottom pole row has no u-difference; its tangent is still a unit vector.
        ASSERT_TRUE(finite(m.tang[i]));
        EXPECT_NEAR(m.tang[i].length(), 1, 1e-5f);
    }
    expect_vec(m.vert[0], 0, -2, 0);
    expect_vec(m.vert[2], 0, 2, 0);
    // The seam: column 0 and column 4 meet in space but not in texture space.
    for (int j = 0; j <= 2; j++) {
        expect_vec(m.vert[12 + j], m.vert[j].x, m.vert[j].y, m.vert[j].z);
        EXPECT_FLOAT_EQ(m.texcoord[j].x, 0);
        EXPECT_FLOAT_EQ(m.texcoord[12 + j].x, 1);
        EXPECT_FLOAT_EQ(m.texcoord[j].y, j * 0.5f);
    }
    // u = 0.25 lies on the +x side of the equator.
    expect_vec(m.vert[3 + 1], 2, 0, 0);
}

TEST(MeshGen, CylinderRadiusIsHalfTheValuePassed) {
    mesh m;
    // Eight columns and one row give 9 × 2 = 18 vertices, at index i × 2 + j. With 2 passed,
    // points come out at distance 1 from the axis, with y running from -0.5 to 0.5.
    ASSERT_TRUE(morva::gen_cylinder(&m, 2, 8, 1, 1, morva::TEXGEN_UV));
    ASSERT_EQ(m.nvert, 18);
    for (int i = 0; i <= 8; i++) {
        SCOPED_TRACE(i);
        // Angle of column i, 2π × i / 8.
        double a = 6.283185307179586 * i / 8;
        for (int j = 0; j <= 1; j++) {
            const Vector3 &p = m.vert[i * 2 + j];
            expect_vec(p, (float)std::sin(a), j - 0.5f, (float)std::cos(a));
            expect_vec(m.norm[i * 2 + j], (float)std::sin(a), 0, (float)std::cos(a), 1e-4f);
            expect_vec(m.tang[i * 2 + j], (float)std::cos(a), 0, (float)-std::sin(a), 1e-4f);
        }
    }
}

// Every triangle winds counter-clockwise seen from the side its vertex normals point to.
void expect_front_faces_along_normals(const mesh &m) {
    for (int t = 0; t < m.nindex; t += 3) {
        const Vector3 &a = m.vert[m.index[t]];
        const Vector3 &b = m.vert[m.index[t + 1]];
        const Vector3 &c = m.vert[m.index[t + 2]];
        // The face normal comes from the edge cross product and is compared with the sum of the
        // three vertex normals. The -1e-6 allowance admits rounding on flat or degenerate
        // triangles.
        Vector3 face = cross_product(b - a, c - a);
        Vector3 n = m.norm[m.index[t]] + m.norm[m.index[t + 1]] + m.norm[m.index[t + 2]];
        ASSERT_GE(dot_product(face, n), -1e-6f) << "triangle " << t / 3;
    }
}

struct grid_case {
    const char *name;
    int usub, vsub;
    bool (*gen)(mesh *m, int usub, int vsub);
};

const grid_case grid_cases[] = {
    {"plane 9x3", 9, 3, [](mesh *m, int u, int v) { return morva::gen_plane(m, u, v, 0); }},
    {"plane 5x5", 5, 5, [](mesh *m, int u, int v) { return morva::gen_plane(m, u, v, 0); }},
    {"sphere 20x10", 20, 10,
     [](mesh *m, int u, int v) { return morva::gen_sphere(m, 3, u, v, 1, 1, 2); }},
    {"half sphere 7x3", 7, 3,
     [](mesh *m, int u, int v) { return morva::gen_sphere(m, 1, u, v, 0.5f, 0.5f, 1); }},
    {"cylinder 16x4", 16, 4,
     [](mesh *m, int u, int v) { return morva::gen_cylinder(m, 0.5f, u, v, 1, 2); }},
    {"bumps 6x2", 6, 2,
     [](mesh *m, int u, int v) {
         return morva::gen_heightfield(
             m, u, v, [](float u, float v, void *) { return 0.2f * std::sin(5 * u + 3 * v); },
             nullptr, 0);
     }},
};

TEST(MeshGen, GridCountsIndicesAndWinding) {
    for (const grid_case &c : grid_cases) {
        SCOPED_TRACE(c.name);
        mesh m;
        ASSERT_TRUE(c.gen(&m, c.usub, c.vsub));
        // (usub + 1)(vsub + 1) vertices and two triangles per cell, e.g. 10 × 4 = 40 vertices and
        // 162 indices for the 9 by 3 plane.
        int nv = (c.usub + 1) * (c.vsub + 1);
        EXPECT_EQ(m.nvert, nv);
        EXPECT_EQ(m.nnorm, nv);
        EXPECT_EQ(m.ntang, nv);
        EXPECT_EQ(m.ntc, nv);
        EXPECT_EQ(m.nindex, 6 * c.usub * c.vsub);
        for (int i = 0; i < m.nindex; i++) {
            ASSERT_LT(m.index[i], (unsigned)nv);
        }
        expect_front_faces_along_normals(m);
    }
}

struct probe_log {
    int calls = 0;
    // Minimum and maximum start inverted, so the first call sets both.
    float umin = 1e9f, umax = -1e9f, vmin = 1e9f, vmax = -1e9f;
};

float logged_height(float u, float v, void *cls) {
    probe_log *log = static_cast<probe_log *>(cls);
    log->calls++;
    log->umin = std::min(log->umin, u);
    log->umax = std::max(log->umax, u);
    log->vmin = std::min(log->vmin, v);
    log->vmax = std::max(log->vmax, v);
    return 0.5f + u * v;
}

TEST(MeshGen, HeightIsProbedAroundEveryGridPoint) {
    probe_log log;
    mesh m;
    // Three by two subdivisions give 4 × 3 = 12 grid points. Each is probed at the point and 0.01
    // either side in u and in v, so 5 × 12 calls. The probes therefore reach 0.01 past the u range
    // 0 to 0.5 and the v range 0 to 2.
    ASSERT_TRUE(morva::gen_revol(&m, 3, 2, 0.5f, 2.0f, logged_height, &log, morva::TEXGEN_XY));
    EXPECT_EQ(log.calls, 5 * 12);
    EXPECT_FLOAT_EQ(log.umin, -0.01f);
    EXPECT_FLOAT_EQ(log.umax, 0.51f);
    EXPECT_FLOAT_EQ(log.vmin, -0.01f);
    EXPECT_FLOAT_EQ(log.vmax, 2.01f);
    // The radius at the last grid point (u 0.5, v 2) is 1.5; y is v - 0.5.
    expect_vec(m.vert[11], (float)std::sin(3.141592653589793) * 1.5f, 1.5f, -1.5f);
    EXPECT_NEAR(m.texcoord[11].y, 1.5f * 0.5f + 0.5f, 1e-6f);
}

// The calls of one generation in order: 'h' height, 's' shape, with their parameters.
struct call {
    char kind;
    float u, v;
    // Exact float comparison; the expected values are rounded the same way as the probes.
    bool operator==(const call &c) const { return kind == c.kind && u == c.u && v == c.v; }
};
std::vector<call> calls;

TEST(MeshGen, SurfaceProbesInAFixedOrder) {
    calls.clear();
    // A captureless lambda converts to the plain function pointer gen_surface takes, so the
    // records go to the global vector.
    auto height = [](float u, float v, void *cls) {
        calls.push_back({'h', u, v});
        return *static_cast<float *>(cls);
    };
    auto shape = [](float u, float v, float h) {
        calls.push_back({'s', u, v});
        return Vector3(u, v, h);
    };
    float h = 3;
    mesh m;
    // Six grid points of five height and five shape calls each. v steps by 2, so calls 10 to 19
    // belong to the second point, (0, 2). vert[1] is shape(0, 2, 3), and its texture coordinate y
    // is that v.
    ASSERT_TRUE(morva::gen_surface(&m, 1, 2, 1, 4, height, &h, shape, morva::TEXGEN_UV));
    ASSERT_EQ(calls.size(), 6u * 10);
    // Each grid point, then around it along u, then along v; v runs fastest. Each probe
    // parameter is the double difference rounded to float.
    const float lo = (float)(0.0 - 0.01), hi = (float)(0.0 + 0.01);
    const float below = (float)(2.0 - 0.01), above = (float)(2.0 + 0.01);
    const std::vector<call> second_point = {
        {'h', 0, 2},  {'s', 0, 2},     {'h', lo, 2},    {'s', lo, 2},    {'h', hi, 2},
        {'s', hi, 2}, {'h', 0, below}, {'s', 0, below}, {'h', 0, above}, {'s', 0, above}};
    EXPECT_EQ(std::vector<call>(calls.begin() + 10, calls.begin() + 20), second_point);
    expect_vec(m.vert[1], 0, 2, 3);
    EXPECT_FLOAT_EQ(m.texcoord[1].y, 2);
}

TEST(MeshGen, RefusesBadArgumentsWithoutTouchingTheMesh) {
    mesh m;
    ASSERT_TRUE(morva::gen_plane(&m, 1, 1, morva::TEXGEN_XZ));
    // Refusals cover: a null mesh, a null height function, zero or negative subdivisions, and
    // texture generation modes 3 and -1.
    EXPECT_FALSE(morva::gen_plane(nullptr, 1, 1, 0));
    EXPECT_FALSE(morva::gen_heightfield(&m, 2, 2, nullptr, nullptr, 0));
    EXPECT_FALSE(morva::gen_plane(&m, 0, 1, 0));
    EXPECT_FALSE(morva::gen_plane(&m, 1, -1, 0));
    // Both negative would give a positive vertex count.
    EXPECT_FALSE(morva::gen_plane(&m, -3, -3, 0));
    EXPECT_FALSE(morva::gen_plane(&m, 1, 1, 3));
    EXPECT_FALSE(morva::gen_plane(&m, 1, 1, -1));
    // 100001 × 100001 vertices, about 1e10, is past the int range.
    EXPECT_FALSE(morva::gen_sphere(&m, 1, 100000, 100000, 1, 1, 0));
    // m still holds the 1 by 1 plane from the first call.
    EXPECT_EQ(m.nvert, 4);
    EXPECT_EQ(m.nindex, 6);
}

}  // namespace
