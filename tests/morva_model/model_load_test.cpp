// The OBJ reader and the binary object maker into a scene, without GL: object names and
// contents, face checks, materials by usemtl. Nothing here names a texture.
#include <gtest/gtest.h>

#include <string>

#include "morva/src/base/datapath.h"
#include "morva/src/base/text_scan.h"
#include "morva/src/mesh/mesh.h"
#include "morva/src/model/model.h"
#include "morva/src/scene/robject.h"
#include "morva/src/scene/scene.h"
#include "tests/morva_model/model_test_util.h"

using namespace morva;

namespace {

// Each test reads OBJ text from memory into its own scene with every log message recorded, and
// obj_materials is emptied before and after, so a material entered by one test is never seen by
// the next.
class ObjLoadTest : public testing::Test {
protected:
    void SetUp() override {
        logs.start();
        obj_materials.clear();
    }
    void TearDown() override {
        logs.stop();
        obj_materials.clear();
    }

    // The temporary file is closed when in goes out of scope, so load_obj has to be done with the
    // stream by the time it returns.
    bool load(const std::string &text) {
        memory_file in(text);
        return world.load_obj(in.fp);
    }
    robject *object(int i) { return world.get_objects()[i]; }
    // Positions are stored once per triangle corner, not once per v line, so index i counts
    // corners: a quad gives six.
    const Vector3 *positions(int i) {
        return object(i)->get_mesh()->get_attrib_data<Vector3>(MESH_ATTR_VERTEX);
    }
    int corners(int i) { return object(i)->get_mesh()->get_attrib_count(MESH_ATTR_VERTEX); }

    scene world;
    log_capture logs;
};

// The one-number vt line is not counted, so vt 2 here is (1, 1); only corner 0 names a normal, vn
// 2.
const char QUAD[] =
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 1 1 0\n"
    "v 0 1 0\n"
    "vt 0.25 0.75\n"
    "vt 0.5\n"  // one number: ignored
    "vt 1 1\n"
    "vn 0 0 1\n"
    "vn 0 1 0\n"
    "f 1/1/2 2 3/2 4\n";

TEST_F(ObjLoadTest, AQuadBecomesTwoTrianglesWithFlippedTextureCoordinates) {
    ASSERT_TRUE(load(QUAD));
    ASSERT_EQ(world.get_object_count(), 1);
    ASSERT_EQ(corners(0), 6);
    // The quad is split as a fan from its first corner: (1, 2, 3), then (1, 3, 4).
    const int want[6] = {0, 1, 2, 0, 2, 3};
    const Vector3 quad[4] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0),
                             Vector3(0, 1, 0)};
    for (int i = 0; i < 6; ++i) {
        expect_vec3(positions(0)[i], quad[want[i]]);
    }
    const mesh *m = object(0)->get_mesh();
    const Vector2 *uv = m->get_attrib_data<Vector2>(MESH_ATTR_TEXCOORD);
    const Vector3 *normals = m->get_attrib_data<Vector3>(MESH_ATTR_NORMAL);
    // Corner 0 names vt 1 (flipped to 0.25); the others read the first one for want of
    // their own; corner 2 names vt 2, (1, 0) after the flip.
    EXPECT_FLOAT_EQ(uv[0].x, 0.25f);
    EXPECT_FLOAT_EQ(uv[0].y, 0.25f);
    EXPECT_FLOAT_EQ(uv[1].y, 0.25f);
    EXPECT_FLOAT_EQ(uv[2].x, 1.0f);
    EXPECT_FLOAT_EQ(uv[2].y, 0.0f);
    // Normals follow the same rule as the coordinates: corner 0 names vn 2, (0, 1, 0), while
    // corner 1, naming none, reads vn 1.
    expect_vec3(normals[0], Vector3(0, 1, 0));
    expect_vec3(normals[1], Vector3(0, 0, 1));
}

// With no vt lines, and //1 naming a vn that does not exist, the coordinates and normals read as
// zero, and the zero y is not flipped, which would have made it 1.
TEST_F(ObjLoadTest, NoNormalsOrTextureCoordinatesGiveZeros) {
    ASSERT_TRUE(load("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\n"));
    const mesh *m = object(0)->get_mesh();
    expect_vec3(m->get_attrib_data<Vector3>(MESH_ATTR_NORMAL)[2], Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(m->get_attrib_data<Vector2>(MESH_ATTR_TEXCOORD)[2].y, 0);
}

TEST_F(ObjLoadTest, DefaultNamesCountEveryLoad) {
    int first = obj_name_counter;
    auto name = [](int n) {
        char text[32];
        snprintf(text, sizeof text, "default%02d.obj", n);
        return std::string(text);
    };
    // A named first object: no object for the default name, which still used a number.
    ASSERT_TRUE(load("o named\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no\nf 3 2 1\n"));
    ASSERT_TRUE(load("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    EXPECT_FALSE(load("v 0 0 0\n"));
    // The names and the count allow one trace: the first load spends first on its unused default
    // and first+1 on the bare o line's object, the second spends first+2, and the third, which has
    // no face, returns false and adds nothing but still spends first+3.
    ASSERT_EQ(world.get_object_count(), 3);
    EXPECT_STREQ(object(0)->get_name(), "named");
    EXPECT_EQ(object(1)->get_name(), name(first + 1));
    EXPECT_EQ(object(2)->get_name(), name(first + 2));
    EXPECT_EQ(obj_name_counter, first + 4);
}

// Three faces of a are skipped: -4, 2147483648 (one past the int range) and -2147483648. Faces 1 2
// 4 and 1 2 5 are kept because indices are checked after the last v line. Object b's only face is
// skipped, so b makes no object but still gets its own warning.
TEST_F(ObjLoadTest, BadPositionIndicesSkipTheFaceWithOneWarningPerObject) {
    ASSERT_TRUE(
        load("o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
             "f 1 2 3\nf 1 2 4\nf -4 1 2\nf 1 2 2147483648\nf 1 2 -2147483648\n"
             // Forward references are fine once the positions exist.
             "f 1 2 5\nv 0 0 1\nv 0 0 2\n"
             "o b\nf 9 9 9\n"));
    ASSERT_EQ(world.get_object_count(), 1);
    EXPECT_EQ(corners(0), 9);
    // Corner 5 is the third corner of f 1 2 4 and corner 8 that of f 1 2 5, so both resolve to v
    // lines read after them.
    expect_vec3(positions(0)[5], Vector3(0, 0, 1));
    expect_vec3(positions(0)[8], Vector3(0, 0, 2));
    EXPECT_EQ(logs.count("obj: a: 3 faces with a bad vertex index skipped\n"), 1);
    EXPECT_EQ(logs.count("obj: b: 1 faces with a bad vertex index skipped\n"), 1);
}

TEST_F(ObjLoadTest, LinesPastTheBufferAndALastLineWithoutLineEnd) {
    // The overflow of the long line would be a face if it were read as a line.
    std::string text =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1" + std::string(600, ' ') + "\nf 1 2 3\nf 1 2 4";
    // The 600 spaces run past the line buffer and are dropped up to the line end, and the final f
    // 1 2 4 is read without a newline, giving two faces.
    ASSERT_TRUE(load(text));
    ASSERT_EQ(corners(0), 6);
    expect_vec3(positions(0)[5], Vector3(0, 0, 1));

    world.clear();
    std::string overflow =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\n# " + std::string(TEXT_LINE_SIZE - 1 - 2, 'x') + "f 1 2 3\n";
    EXPECT_FALSE(load(overflow));
    EXPECT_NE(logs.text().find("model line too long, rest ignored: line 4\n"), std::string::npos);
}

TEST_F(ObjLoadTest, UsemtlAppliesToWholeObjectsAndCarriesOn) {
    material red(Vector4(1, 0, 0, 1));
    red.set_name("red");
    obj_materials.insert_or_assign("red", red);
    // In first, the later usemtl red replaces the unknown name for the whole object; second has no
    // usemtl and keeps red; third's bare usemtl gives an empty name.
    ASSERT_TRUE(
        load("v 0 0 0\nv 1 0 0\nv 0 1 0\n"
             "o first\nusemtl missing\nf 1 2 3\nusemtl red\nf 1 2 3\n"
             "o second\nf 1 2 3\n"
             "o third\nusemtl\nf 1 2 3\n"));
    ASSERT_EQ(world.get_object_count(), 3);
    expect_vec4(object(0)->get_material()->get_color(MAT_ATTR_DIFFUSE), Vector4(1, 0, 0, 1));
    EXPECT_STREQ(object(1)->get_material()->get_name(), "red");
    // An empty name enters the map as an unnamed grey.
    const material *grey = object(2)->get_material();
    expect_vec4(grey->get_color(MAT_ATTR_DIFFUSE), Vector4(0.5f, 0.5f, 0.5f, 1));
    EXPECT_STREQ(grey->get_name(), "");
    EXPECT_EQ(obj_materials.count(""), 1u);
    EXPECT_EQ(obj_materials.count("missing"), 0u);
}

TEST_F(ObjLoadTest, AMissingLibraryIsReportedAndReadingGoesOn) {
    set_path(".");
    // Only the first name on an mtllib line is looked up, so other.mtl never shows in the log, and
    // the bare mtllib gives no message.
    ASSERT_TRUE(load("mtllib none.mtl other.mtl\nmtllib\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    EXPECT_EQ(logs.count("material library not found: none.mtl\n"), 1);
    EXPECT_EQ(logs.text().find("other.mtl"), std::string::npos);
}

// Nothing is stored or added unless every section was read.
TEST_F(ObjLoadTest, ABinaryFileCutInItsMaterialsAddsNothing) {
    // The fixture clears only obj_materials, so the binary map is emptied here; dropping the last
    // byte cuts the material's last field, after every group was read.
    ms3d_materials.clear();
    std::string whole = small_ms3d();
    memory_file in(whole.substr(0, whole.size() - 1));
    EXPECT_FALSE(world.load_ms3d(in.fp));
    EXPECT_EQ(world.get_object_count(), 0);
    EXPECT_TRUE(ms3d_materials.empty());
}

// Binary groups: the object maker checks every triangle and vertex index.
TEST_F(ObjLoadTest, BinaryGroupsSkipTrianglesWithBadIndices) {
    const float s[3] = {0, 1, 1}, t[3] = {0.5f, 0.25f, 1};
    ms3d_builder b;
    // Group g lists five triangles: 7 and 65535 lie past the three in the file and triangle 1
    // names vertex 3 of three, so triangles 0 and 2 remain, six corners.
    b.header()
        .u16(3)
        .vertex(0, 0, 0)
        .vertex(1, 0, 0)
        .vertex(0, 1, 0)
        .u16(3)
        .triangle(0, 1, 2, s, t)
        .triangle(0, 1, 3, s, t)  // vertex 3 does not exist
        .triangle(2, 1, 0, s, t, 3.0f)
        .u16(1)
        .group("g", {0, 7, 1, 2, 65535}, 5)
        .u16(0);
    memory_file in(b.bytes);
    ms3d_file file;
    ASSERT_TRUE(ms3d_read_file(in.fp, &file));
    // The object maker is called directly on the read file, so the object belongs to no scene and
    // the test deletes it.
    robject *r = ms3d_make_object(file, file.groups[0]);
    const mesh *m = r->get_mesh();
    ASSERT_EQ(m->get_attrib_count(MESH_ATTR_VERTEX), 6);
    expect_vec3(m->get_attrib_data<Vector3>(MESH_ATTR_VERTEX)[3], Vector3(0, 1, 0));
    // The third corner's normal is the builder's (2, 0, 1) scaled by 3, kept as stored.
    expect_vec3(m->get_attrib_data<Vector3>(MESH_ATTR_NORMAL)[5], Vector3(6, 0, 3));
    const Vector2 *uv = m->get_attrib_data<Vector2>(MESH_ATTR_TEXCOORD);
    EXPECT_FLOAT_EQ(uv[0].y, 0.5f);  // not flipped
    EXPECT_FLOAT_EQ(uv[4].x, 1.0f);
    EXPECT_EQ(r->get_name(), nullptr);
    EXPECT_EQ(logs.count("load_ms3d: group g: 3 triangles with a bad index skipped\n"), 1);
    delete r;
}

}  // namespace
