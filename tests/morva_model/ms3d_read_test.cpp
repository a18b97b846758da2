// The binary model reader's read step on files built byte by byte: fields, names bounded by
// their fields, every truncation, and counts the file does not back. No GL.
#include "morva/src/model/ms3d_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tests/morva_model/model_test_util.h"

using namespace morva;

namespace {

const char PREMATURE_END[] = "load_ms3d: premature end of file encountered\n";

// Only the byte-level read step runs here, and each test's messages are recorded from SetUp to
// TearDown.
class Ms3dReadTest : public testing::Test {
protected:
    void SetUp() override { logs.start(); }
    void TearDown() override { logs.stop(); }

    // The stream is closed once in goes out of scope, after ms3d_read_file returns.
    bool read(const std::string &bytes, ms3d_file *file) {
        memory_file in(bytes);
        return ms3d_read_file(in.fp, file);
    }

    log_capture logs;
};

TEST_F(Ms3dReadTest, DecodesEveryUsedField) {
    ms3d_file file;
    ASSERT_TRUE(read(small_ms3d(), &file));
    ASSERT_EQ(file.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(file.vertices[2].pos[0], 1);
    EXPECT_FLOAT_EQ(file.vertices[2].pos[1], 1);
    // The builder writes the bone byte as 0xff, which is read as a signed -1.
    EXPECT_EQ(file.vertices[2].bone, -1);

    ASSERT_EQ(file.triangles.size(), 2u);
    const ms3d_triangle &t = file.triangles[1];
    EXPECT_EQ(t.vertex[0], 0);
    EXPECT_EQ(t.vertex[1], 2);
    EXPECT_EQ(t.vertex[2], 3);
    // Triangle 1 was built with normal scale 2, so corner 2's normal is (2, 0, 1) times 2.
    EXPECT_FLOAT_EQ(t.normal[2][0], 4);
    EXPECT_FLOAT_EQ(t.normal[2][2], 2);
    EXPECT_FLOAT_EQ(t.s[1], 1);
    EXPECT_FLOAT_EQ(t.t[1], 1);

    ASSERT_EQ(file.groups.size(), 2u);
    EXPECT_EQ(file.groups[0].name, "quad");
    EXPECT_EQ(file.groups[0].triangles, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(file.groups[0].material, 0);
    EXPECT_TRUE(file.groups[1].triangles.empty());
    EXPECT_EQ(file.groups[1].material, -1);

    ASSERT_EQ(file.materials.size(), 1u);
    const ms3d_material &m = file.materials[0];
    EXPECT_EQ(m.name, "skin");
    EXPECT_FLOAT_EQ(m.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(m.emissive[3], 0.5f);
    EXPECT_FLOAT_EQ(m.shininess, 200);
    EXPECT_FLOAT_EQ(m.transparency, 0.25f);
    EXPECT_EQ(m.texture, "skin.png");
    // A successful read writes no message.
    EXPECT_EQ(logs.text(), "");
}

TEST_F(Ms3dReadTest, EmptySectionsAndTheRestOfTheFile) {
    ms3d_builder b;
    // The 40 bytes after the four empty sections are left unread and do not make the read fail.
    b.header().u16(0).u16(0).u16(0).u16(0).text("joints follow", 40);
    ms3d_file file;
    EXPECT_TRUE(read(b.bytes, &file));
    EXPECT_TRUE(file.groups.empty());
}

TEST_F(Ms3dReadTest, FullNameFieldsStopAtTheirEnd) {
    std::string name32(32, 'n'), texture128(128, 't');
    ms3d_builder b;
    b.header()
        .u16(0)
        .u16(0)
        .u16(1)
        .group(name32, {}, 0)
        .u16(1)
        .material(name32, Vector4(), 0, texture128);
    ms3d_file file;
    ASSERT_TRUE(read(b.bytes, &file));
    // A 32-byte name with no terminator is read whole and stops at its field instead of running on
    // into the following bytes.
    EXPECT_EQ(file.groups[0].name, name32);
    EXPECT_EQ(file.materials[0].name, name32);
    EXPECT_EQ(file.materials[0].texture, texture128);
    EXPECT_EQ(file.materials[0].alphamap, "");
}

TEST_F(Ms3dReadTest, TheIdentifierMustMatchWithoutAMessage) {
    ms3d_builder b;
    // Only the last identifier character differs; the read fails and logs nothing.
    b.header("MS3D000001").u16(0).u16(0).u16(0).u16(0);
    ms3d_file file;
    EXPECT_FALSE(read(b.bytes, &file));
    EXPECT_EQ(logs.text(), "");
}

// Cut short at every byte: each prefix fails with the one message and reads nothing out of
// bounds (run under ASan).
TEST_F(Ms3dReadTest, EveryTruncationFailsCleanly) {
    std::string whole = small_ms3d();
    // Every prefix from zero bytes to one short of the whole file is tried, and the log is cleared
    // each time so the equality checks for exactly one message.
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        logs.clear();
        ms3d_file file;
        EXPECT_FALSE(read(whole.substr(0, size), &file));
        EXPECT_EQ(logs.text(), PREMATURE_END);
    }
}

// Counts of 65535 with nothing behind them fail at the first missing record.
TEST_F(Ms3dReadTest, HugeCountsWithoutDataFailFast) {
    // Each file declares 65535 records of one section, in order vertices, triangles, groups, one
    // group's triangle indices and materials, and ends right after that count.
    std::vector<std::string> files = {
        ms3d_builder().header().u16(0xffff).bytes,
        ms3d_builder().header().u16(0).u16(0xffff).bytes,
        ms3d_builder().header().u16(0).u16(0).u16(0xffff).bytes,
        ms3d_builder().header().u16(0).u16(0).u16(0xffff).u8(0).text("g", 32).u16(0xffff).bytes,
        ms3d_builder().header().u16(0).u16(0).u16(0).u16(0xffff).bytes,
    };
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        logs.clear();
        ms3d_file file;
        EXPECT_FALSE(read(files[i], &file));
        EXPECT_EQ(logs.text(), PREMATURE_END);
    }
    // The 500 ms bound covers all five failing reads together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// A stream whose reads fail without reaching an end (a directory) must not read as data.
TEST_F(Ms3dReadTest, AReadErrorIsNotTakenForData) {
    // Reading a stream opened on a directory fails with an error rather than reaching end of file,
    // and that gives its own message, not the premature-end one.
    int fd = open(".", O_RDONLY);
    ASSERT_GE(fd, 0);
    FILE *fp = fdopen(fd, "rb");
    ASSERT_NE(fp, nullptr);
    ms3d_file file;
    EXPECT_FALSE(ms3d_read_file(fp, &file));
    // fclose also closes the descriptor that fdopen took over.
    fclose(fp);
    EXPECT_EQ(logs.text(), "load_ms3d: read error\n");
}

TEST_F(Ms3dReadTest, ARawByteStreamKeepsLineEndBytes) {
    ms3d_builder b;
    // One vertex whose bone and reference-count bytes are 0x0d and 0x0a, the carriage return and
    // line feed codes, followed by three empty sections.
    b.header().u16(1).u8(0).f32(0).f32(0).f32(0).u8(0x0d).u8(0x0a).u16(0).u16(0).u16(0);
    ms3d_file file;
    ASSERT_TRUE(read(b.bytes, &file));
    // Both bytes come back unchanged, with no line-end translation.
    EXPECT_EQ(file.vertices[0].bone, 0x0d);
    EXPECT_EQ(file.vertices[0].ref_count, 0x0a);
}

}  // namespace
