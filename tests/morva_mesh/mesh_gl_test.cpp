// Mesh drawing on a real GL context: through buffer objects and through client arrays,
// compiled into display lists or sent every time, with the pixels read back.
#include <gtest/gtest.h>

#include <cstdint>

#include "morva/src/mesh/meshgen.h"
#include "morva/src/opengl/opengl.h"
#include "platform/window/kit.h"

namespace {

using morva::mesh;

constexpr int SIZE = 64;

class gl_environment : public testing::Environment {
public:
    void SetUp() override {
        window.SetSize(SIZE, SIZE);
        window.SetTitle("mesh test");
        ASSERT_TRUE(window.Create());
        ASSERT_TRUE(morva::init_gl());
        ASSERT_TRUE(morva::caps.vbo);
        driver_has_vbo = morva::caps.vbo;
    }
    void TearDown() override { window.Destroy(); }

    static bool driver_has_vbo;

private:
    wkit::GLWindow window;
};

bool gl_environment::driver_has_vbo = false;

testing::Environment *const env = testing::AddGlobalTestEnvironment(new gl_environment);

// Orthographic view of [-2, 2] in x and y, unlit, white, no culling: a drawn triangle is a
// white region on black.
class MeshDraw : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        morva::caps.vbo = GetParam() && gl_environment::driver_has_vbo;
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glColor3f(1, 1, 1);
        clear();
    }
    void TearDown() override {
        morva::caps.vbo = gl_environment::driver_has_vbo;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }

    static void clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Whether the pixel at the view point (x, y) is lit.
    static bool lit(float x, float y) {
        int px = (int)((x + 2) / 4 * SIZE);
        int py = (int)((y + 2) / 4 * SIZE);
        uint8_t rgba[4];
        glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0] > 200 && rgba[1] > 200 && rgba[2] > 200;
    }

    // The unit plane turned to face the viewer (y up becomes z up), moved by (dx, dy).
    static void facing_plane(mesh &m, float dx, float dy) {
        ASSERT_TRUE(morva::gen_plane(&m, 1, 1, morva::TEXGEN_XZ));
        Matrix4x4 xf;
        xf.set_translation(Vector3(dx, dy, 0));
        xf.rotate(Vector3(1.5707963f, 0, 0));
        xf.scale(Vector4(0.5f, 0.5f, 0.5f, 1));
        m.transform(xf);
    }

    static void move_positions(mesh &m, float dx) {
        Vector3 *vert = m.get_attrib_data<Vector3>(morva::MESH_ATTR_VERTEX);
        for (int i = 0; i < m.nvert; i++) {
            vert[i].x += dx;
        }
    }
};

TEST_P(MeshDraw, StaticMeshCompilesOnceAndKeepsTheList) {
    mesh m;
    facing_plane(m, 0, 0);
    EXPECT_EQ(m.vbo[0] != 0, GetParam());
    m.draw();
    ASSERT_NE(m.dlist, 0u);
    EXPECT_TRUE(glIsList(m.dlist));
    EXPECT_TRUE(lit(0, 0));
    EXPECT_FALSE(lit(1.5f, 0));
    if (GetParam()) {
        EXPECT_TRUE(glIsBuffer(m.vbo[morva::MESH_ATTR_VERTEX]));
        EXPECT_TRUE(m.vbo_valid[morva::MESH_ATTR_INDEX]);
    }

    // Writing through the pointer keeps the compiled list: the old picture again.
    unsigned list = m.dlist;
    move_positions(m, 1.5f);
    clear();
    m.draw();
    EXPECT_EQ(m.dlist, list);
    EXPECT_TRUE(lit(0, 0));
    EXPECT_FALSE(lit(1.5f, 0));

    // Replacing an array drops the list; the next draw shows the new data.
    Vector3 pos[4];
    std::copy(m.vert, m.vert + 4, pos);
    ASSERT_TRUE(m.set_attrib_data(morva::MESH_ATTR_VERTEX, pos, 4));
    EXPECT_FALSE(glIsList(list));
    clear();
    m.draw();
    EXPECT_FALSE(lit(0, 0));
    EXPECT_TRUE(lit(1.5f, 0));
}

TEST_P(MeshDraw, DynamicMeshSendsItsArraysEveryTime) {
    mesh m;
    m.dynamic = true;
    facing_plane(m, 0, 0);
    m.draw();
    EXPECT_EQ(m.dlist, 0u);
    EXPECT_TRUE(lit(0, 0));

    move_positions(m, 1.5f);
    clear();
    m.draw();
    EXPECT_EQ(m.dlist, 0u);
    EXPECT_FALSE(lit(0, 0));
    EXPECT_TRUE(lit(1.5f, 0));
}

TEST_P(MeshDraw, TriangleListsDrawWithoutIndices) {
    mesh m;
    Vector3 pos[6] = {{-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}};
    ASSERT_TRUE(m.set_attrib_data(morva::MESH_ATTR_VERTEX, pos, 6));
    m.calc_normals();
    m.draw();
    EXPECT_TRUE(lit(-0.7f, -0.7f));
    EXPECT_TRUE(lit(0.7f, 0.7f));
    EXPECT_FALSE(lit(0.7f, -0.7f));
    EXPECT_FALSE(lit(0, 0.2f));
}

// A model group without triangles gives arrays of length 0: drawing them draws nothing.
TEST_P(MeshDraw, EmptyArraysDrawNothing) {
    mesh m;
    ASSERT_TRUE(
        m.set_attrib_data(morva::MESH_ATTR_VERTEX, static_cast<const Vector3 *>(nullptr), 0));
    ASSERT_TRUE(
        m.set_attrib_data(morva::MESH_ATTR_NORMAL, static_cast<const Vector3 *>(nullptr), 0));
    ASSERT_TRUE(
        m.set_attrib_data(morva::MESH_ATTR_TEXCOORD, static_cast<const Vector2 *>(nullptr), 0));
    m.draw();
    m.draw();
    EXPECT_FALSE(lit(0, 0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(MeshDraw, MergingADrawnMeshDropsOnlyItsOwnList) {
    mesh left, right;
    facing_plane(left, -1, 0);
    facing_plane(right, 1, 0);
    left.draw();
    right.draw();
    unsigned left_list = left.dlist;
    ASSERT_TRUE(left.merge(right));
    EXPECT_EQ(left.dlist, 0u);
    EXPECT_FALSE(glIsList(left_list));
    EXPECT_TRUE(glIsList(right.dlist));

    clear();
    left.draw();
    EXPECT_TRUE(lit(-1, 0));
    EXPECT_TRUE(lit(1, 0));
    EXPECT_FALSE(lit(0, 0));

    // A mesh never drawn has no list to drop.
    mesh fresh;
    facing_plane(fresh, 0, 0);
    ASSERT_TRUE(fresh.merge(right));
    EXPECT_EQ(fresh.dlist, 0u);
    EXPECT_TRUE(glIsList(right.dlist));
}

TEST_P(MeshDraw, DestructionDeletesTheGlObjects) {
    unsigned list, buffer;
    {
        mesh m;
        facing_plane(m, 0, 0);
        m.draw();
        list = m.dlist;
        buffer = m.vbo[morva::MESH_ATTR_VERTEX];
    }
    EXPECT_FALSE(glIsList(list));
    if (GetParam()) {
        EXPECT_FALSE(glIsBuffer(buffer));
    }
}

TEST_P(MeshDraw, CopiesDrawOnTheirOwn) {
    mesh a;
    facing_plane(a, 0, 0);
    a.draw();
    mesh b(a);
    EXPECT_EQ(b.dlist, 0u);
    if (GetParam()) {
        EXPECT_NE(b.vbo[0], a.vbo[0]);
    }
    b.invert_winding();
    b.flip_normals();
    move_positions(b, 1.5f);
    clear();
    b.draw();
    EXPECT_FALSE(lit(0, 0));
    EXPECT_TRUE(lit(1.5f, 0));
    clear();
    a.draw();
    EXPECT_TRUE(lit(0, 0));
}

// A mesh made before the library knew of buffer objects has none; it draws from its own
// arrays whatever the driver offers later.
TEST_P(MeshDraw, MeshMadeWithoutBuffersDrawsFromItsArrays) {
    morva::caps.vbo = false;
    mesh m;
    facing_plane(m, 0, 0);
    morva::caps.vbo = GetParam() && gl_environment::driver_has_vbo;
    m.draw();
    EXPECT_EQ(m.vbo[0], 0u);
    EXPECT_TRUE(lit(0, 0));
    EXPECT_FALSE(lit(1.5f, 0));
}

INSTANTIATE_TEST_SUITE_P(Path, MeshDraw, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "BufferObjects" : "ClientArrays";
                         });

}  // namespace
