// scene::load and the readers with the library running: messages, files that are not
// regular, materials with their textures, the material maps across loads and shut-down,
// and a textured quad from each format drawn and read back.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "morva/src/model/model.h"
#include "morva/src/opengl/library.h"
#include "morva/src/scene/robject.h"
#include "morva/src/scene/scene.h"
#include "morva/src/texture/texture_cache.h"
#include "morva/src/texture/texture_cube.h"
#include "tests/morva_library/library_env.h"
#include "tests/morva_model/model_test_util.h"

using namespace morva;
using testenv::log_text;
using testenv::write_image;
using testenv::write_text;

namespace {

const char PREMATURE_END[] = "load_ms3d: premature end of file encountered\n";
const uint32_t RED = 0xffff0000, BLUE = 0xff0000ff;

// The top half red, the bottom half blue (the first row is the top).
void write_two_tone(const char *file) {
    std::vector<uint32_t> pixels(16, RED);
    for (int i = 8; i < 16; ++i) {
        pixels[i] = BLUE;
    }
    write_image(file, 4, 4, pixels);
}

// A quad over the whole view, texture coordinates upright as OBJ files give them.
const char QUAD_OBJ[] =
    "mtllib quad.mtl\n"
    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl quad\n"
    "f 1/1 2/2 3/3 4/4\n";

class ModelGlTest : public testenv::LibraryTest {
protected:
    void SetUp() override {
        testenv::LibraryTest::SetUp();
        clear_model_materials();
    }

    bool contains(const std::string &line) { return log_text().find(line) != std::string::npos; }
    robject *object(int i) { return world.get_objects()[i]; }

    scene world;
};

TEST_F(ModelGlTest, LoadReportsEachFailure) {
    write_text("note.txt", "hello\n");
    write_text("tiny.obj", "v 0 0\nf 0 0 0");  // 13 bytes: shorter than the binary header
    write_text("plain.obj", "# a triangle\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");

    EXPECT_FALSE(world.load("absent.obj"));
    EXPECT_EQ(log_text(), "scene file not found: absent.obj\n");

    testenv::clear_log();
    EXPECT_FALSE(world.load("note.txt"));
    EXPECT_TRUE(contains(PREMATURE_END));
    EXPECT_TRUE(contains("failed to load scene file: note.txt: unknown file format\n"));

    testenv::clear_log();
    ASSERT_TRUE(world.load("tiny.obj"));
    EXPECT_TRUE(contains(PREMATURE_END));
    EXPECT_EQ(world.get_object_count(), 1);

    testenv::clear_log();
    ASSERT_TRUE(world.load("plain.obj"));
    EXPECT_FALSE(contains("load_ms3d"));
    EXPECT_EQ(world.get_object_count(), 2);
}

// Neither may block or read as an empty file; each gives the open failure.
TEST_F(ModelGlTest, PipesAndDirectoriesAreNotOpened) {
    ASSERT_EQ(mkfifo("pipe.obj", 0600), 0);
    ASSERT_EQ(mkdir("dir.obj", 0700), 0);
    ASSERT_EQ(mkfifo("pipe.mtl", 0600), 0);
    ASSERT_EQ(mkdir("dir.mtl", 0700), 0);
    ASSERT_EQ(mkfifo("pipe.png", 0600), 0);
    ASSERT_EQ(mkfifo("pipe.cube", 0600), 0);
    write_text("lib.mtl", "newmtl piped\nmap_Kd pipe.png\n");
    write_text("uses.obj",
               "mtllib pipe.mtl\nmtllib dir.mtl\nmtllib lib.mtl\nusemtl piped\n"
               "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");

    EXPECT_FALSE(world.load("pipe.obj"));
    EXPECT_TRUE(contains("failed to open scene file: ./pipe.obj\n"));
    EXPECT_FALSE(world.load("dir.obj"));
    EXPECT_TRUE(contains("failed to open scene file: ./dir.obj\n"));

    ASSERT_TRUE(world.load("uses.obj"));
    EXPECT_TRUE(contains("failed to open material library: ./pipe.mtl\n"));
    EXPECT_TRUE(contains("failed to open material library: ./dir.mtl\n"));
    EXPECT_EQ(object(0)->get_material()->get_texture(0), nullptr);
    EXPECT_EQ(get_texture("pipe.cube", GL_TEXTURE_CUBE_MAP), nullptr);
}

TEST_F(ModelGlTest, MtlMaterialFieldsAndTexture) {
    write_two_tone("wood.png");
    write_text("wood.mtl",
               "newmtl wood\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7\nNs 300\nNi 2\nTr 0.5\n"
               "map_Kd -s 1 1 1 wood.png\n");
    write_text("wood.obj", "mtllib wood.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl wood\nf 1 2 3\n");
    ASSERT_TRUE(world.load("wood.obj"));
    const material *m = object(0)->get_material();
    EXPECT_STREQ(m->get_name(), "wood");
    expect_vec4(m->get_color(MAT_ATTR_AMBIENT), Vector4(0.1f, 0.2f, 0.3f, 1));
    expect_vec4(m->get_color(MAT_ATTR_DIFFUSE), Vector4(0.4f, 0.5f, 0.6f, 1));
    expect_vec4(m->get_color(MAT_ATTR_SPECULAR), Vector4(0.7f, 0.7f, 0.7f, 1));
    EXPECT_FLOAT_EQ(m->get_attrib(MAT_ATTR_SHININESS), 128);
    EXPECT_FLOAT_EQ(m->get_attrib(MAT_ATTR_IOR), 1);
    EXPECT_FLOAT_EQ(m->get_attrib(MAT_ATTR_ALPHA), 0.5f);
    ASSERT_NE(m->get_texture(0), nullptr);
    EXPECT_EQ(m->get_texture(0), get_texture("wood.png", 0));
}

TEST_F(ModelGlTest, BinaryMaterialFieldsAndTextures) {
    write_two_tone("skin.png");
    write_text("model.bin", small_ms3d());
    ASSERT_TRUE(world.load("model.bin"));
    ASSERT_EQ(world.get_object_count(), 2);
    EXPECT_EQ(world.get_object("<unnamed>"), object(1));
    const material *m = object(0)->get_material();
    EXPECT_STREQ(m->get_name(), "skin");
    expect_vec4(m->get_color(MAT_ATTR_AMBIENT), Vector4(0.1f, 0.2f, 0.3f, 1));
    expect_vec4(m->get_color(MAT_ATTR_SPECULAR), Vector4(0.7f, 0.8f, 0.9f, 1));
    expect_vec4(m->get_color(MAT_ATTR_EMISSION), Vector4(0.01f, 0.02f, 0.03f, 0.5f));
    EXPECT_FLOAT_EQ(m->get_attrib(MAT_ATTR_SHININESS), 128);
    EXPECT_FLOAT_EQ(m->get_attrib(MAT_ATTR_ALPHA), 0.75f);
    EXPECT_EQ(m->get_texture(0), get_texture("skin.png", 0));
    EXPECT_NE(m->get_texture(0), nullptr);
    // Material -1: the default grey.
    const material *grey = object(1)->get_material();
    expect_vec4(grey->get_color(MAT_ATTR_DIFFUSE), Vector4(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(grey->get_texture(0), nullptr);
    EXPECT_EQ(object(1)->get_mesh()->get_attrib_count(MESH_ATTR_VERTEX), 0);

    // An empty texture field is still looked up, and leaves the slot empty.
    testenv::clear_log();
    write_text("bare.bin", small_ms3d(""));
    ASSERT_TRUE(world.load("bare.bin"));
    EXPECT_TRUE(contains("loading texture: \n"));
    EXPECT_EQ(object(2)->get_material()->get_texture(0), nullptr);

    // A material index past the table keeps the grey.
    ms3d_builder b;
    b.header()
        .u16(0)
        .u16(0)
        .u16(1)
        .group("g", {}, 1)
        .u16(1)
        .material("only", Vector4(1, 0, 0, 1), 0, "");
    write_text("past.bin", b.bytes);
    ASSERT_TRUE(world.load("past.bin"));
    expect_vec4(object(4)->get_material()->get_color(MAT_ATTR_DIFFUSE),
                Vector4(0.5f, 0.5f, 0.5f, 1));
}

// A group's material is found by name, so the later of two materials of one name wins; a
// file without groups still stores its materials.
TEST_F(ModelGlTest, BinaryMaterialsByNameAndWithoutGroups) {
    ms3d_builder dup;
    dup.header()
        .u16(0)
        .u16(0)
        .u16(1)
        .group("g", {}, 0)
        .u16(2)
        .material("dup", Vector4(1, 0, 0, 1), 0, "")
        .material("dup", Vector4(0, 0, 1, 1), 0, "");
    write_text("dup.bin", dup.bytes);
    ASSERT_TRUE(world.load("dup.bin"));
    expect_vec4(object(0)->get_material()->get_color(MAT_ATTR_DIFFUSE), Vector4(0, 0, 1, 1));

    ms3d_builder none;
    none.header().u16(0).u16(0).u16(0).u16(1).material("lone", Vector4(0, 1, 0, 1), 0, "");
    write_text("none.bin", none.bytes);
    ASSERT_TRUE(world.load("none.bin"));
    EXPECT_EQ(world.get_object_count(), 1);
    EXPECT_EQ(ms3d_materials.count("lone"), 1u);
}

TEST_F(ModelGlTest, AReloadReplacesTheMapEntryButNotEarlierObjects) {
    write_text("obj.obj", "mtllib paint.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl paint\nf 1 2 3\n");
    write_text("paint.mtl", "newmtl paint\nKd 1 0 0\n");
    ASSERT_TRUE(world.load("obj.obj"));
    write_text("paint.mtl", "newmtl paint\nKd 0 0 1\n");
    ASSERT_TRUE(world.load("obj.obj"));
    expect_vec4(object(0)->get_material()->get_color(MAT_ATTR_DIFFUSE), Vector4(1, 0, 0, 1));
    expect_vec4(object(1)->get_material()->get_color(MAT_ATTR_DIFFUSE), Vector4(0, 0, 1, 1));
    expect_vec4(obj_materials.at("paint").get_color(MAT_ATTR_DIFFUSE), Vector4(0, 0, 1, 1));

    write_text("a.bin", small_ms3d("", 0, Vector4(1, 0, 0, 1)));
    ASSERT_TRUE(world.load("a.bin"));
    write_text("a.bin", small_ms3d("", 0, Vector4(0, 1, 0, 1)));
    ASSERT_TRUE(world.load("a.bin"));
    expect_vec4(object(2)->get_material()->get_color(MAT_ATTR_DIFFUSE), Vector4(1, 0, 0, 1));
    expect_vec4(object(4)->get_material()->get_color(MAT_ATTR_DIFFUSE), Vector4(0, 1, 0, 1));
    expect_vec4(ms3d_materials.at("skin").get_color(MAT_ATTR_DIFFUSE), Vector4(0, 1, 0, 1));
}

// The maps point at cached textures, which the shut-down deletes.
TEST_F(ModelGlTest, ShutDownEmptiesTheMaterialMaps) {
    write_two_tone("quad.png");
    write_text("quad.mtl", "newmtl quad\nmap_Kd quad.png\n");
    write_text("quad.obj", QUAD_OBJ);
    write_text("skin.bin", small_ms3d("quad.png"));
    ASSERT_TRUE(world.load("quad.obj"));
    ASSERT_TRUE(world.load("skin.bin"));
    ASSERT_FALSE(obj_materials.empty());
    ASSERT_FALSE(ms3d_materials.empty());
    cleanup_library();
    EXPECT_TRUE(obj_materials.empty());
    EXPECT_TRUE(ms3d_materials.empty());
    ASSERT_TRUE(init_library());
}

class TexturedQuadTest : public ModelGlTest {
protected:
    // The colours at the middle of the top and the bottom half of the window.
    void draw(uint32_t *top, uint32_t *bottom) {
        glViewport(0, 0, testenv::WINDOW_W, testenv::WINDOW_H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glColor4f(1, 1, 1, 1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        world.render(0);
        *top = pixel(testenv::WINDOW_W / 2, testenv::WINDOW_H * 3 / 4);
        *bottom = pixel(testenv::WINDOW_W / 2, testenv::WINDOW_H / 4);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    static uint32_t pixel(int x, int y) {
        uint32_t p;
        glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &p);
        return p | 0xff000000;
    }
};

// OBJ texture coordinates count from the bottom of the image and are flipped on reading:
// the picture stands upright.
TEST_F(TexturedQuadTest, ObjQuadShowsTheImageUpright) {
    write_two_tone("quad.png");
    write_text("quad.mtl", "newmtl quad\nmap_Kd quad.png\n");
    write_text("quad.obj", QUAD_OBJ);
    ASSERT_TRUE(world.load("quad.obj"));
    uint32_t top, bottom;
    draw(&top, &bottom);
    EXPECT_EQ(top, RED);
    EXPECT_EQ(bottom, BLUE);
}

// The binary t is used as stored: t = 0 at the bottom corners shows the image's first row
// at the bottom.
TEST_F(TexturedQuadTest, BinaryQuadUsesTAsStored) {
    write_two_tone("quad.png");
    write_text("quad.bin", small_ms3d("quad.png", 0));
    ASSERT_TRUE(world.load("quad.bin"));
    uint32_t top, bottom;
    draw(&top, &bottom);
    EXPECT_EQ(top, BLUE);
    EXPECT_EQ(bottom, RED);
}

// GL refuses a shininess below 0, and the error, left pending, would abort the program at
// its next error check: from either format the material keeps 0, sends 0, and drawing the
// objects leaves no error behind.
TEST_F(TexturedQuadTest, NegativeShininessFromAFileReachesGLAsZero) {
    write_text("dull.mtl", "newmtl dull\nKd 1 1 1\nNs -5\n");
    write_text("dull.obj", "mtllib dull.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nusemtl dull\nf 1 2 3\n");
    ms3d_builder b;
    const float s[3] = {0, 1, 1}, t[3] = {0, 0, 1};
    b.header()
        .u16(3)
        .vertex(-1, -1, 0)
        .vertex(1, -1, 0)
        .vertex(1, 1, 0)
        .u16(1)
        .triangle(0, 1, 2, s, t)
        .u16(1)
        .group("g", {0}, 0)
        .u16(1)
        .material("dull", Vector4(1, 1, 1, 1), 0, "", -5.0f);
    write_text("dull.bin", b.bytes);
    ASSERT_TRUE(world.load("dull.obj"));
    ASSERT_TRUE(world.load("dull.bin"));
    ASSERT_EQ(world.get_object_count(), 2);

    glEnable(GL_LIGHTING);
    uint32_t top, bottom;
    draw(&top, &bottom);  // no GL error left behind
    glDisable(GL_LIGHTING);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "OBJ" : "binary");
        material *m = object(i)->get_material();
        EXPECT_EQ(m->get_attrib(MAT_ATTR_SHININESS), 0);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 64);
        m->setup(MAT_SETUP_COLOR);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        float shininess = -1;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_EQ(shininess, 0);
    }
}

}  // namespace
