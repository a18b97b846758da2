// The OBJ and MTL statement readers on their own: keywords, tokens, numbers, faces, index
// resolution and checks, line handling and the MTL reader. No GL.
#include "morva/src/model/obj_read.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "morva/src/base/text_scan.h"
#include "tests/morva_model/model_test_util.h"

using namespace morva;

namespace {

// obj_keyword upper-cases the token in place, ASCII letters only, and returns its table index. The
// token must equal a keyword whole, so "vv" is unknown. An unknown token is still upper-cased, as
// "g" becoming "G" shows.
TEST(ObjKeyword, MatchesWholeTokensWithoutRegardToCase) {
    struct Case {
        const char *token;
        int index;
        // The token as obj_keyword leaves it in the buffer.
        const char *upper;
    } cases[] = {
        {"v", OBJ_V, "V"},
        {"Vn", OBJ_VN, "VN"},
        {"map_Kd", OBJ_MAP_KD, "MAP_KD"},
        {"bump", OBJ_BUMP, "BUMP"},
        {"#", OBJ_UNKNOWN, "#"},
        {"g", OBJ_UNKNOWN, "G"},
        {"vv", OBJ_UNKNOWN, "VV"},
        // Bytes above 127 are left alone, whatever the locale would make of them.
        {"v\xe9", OBJ_UNKNOWN, "V\xe9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token);
        // A writable copy, because obj_keyword changes the characters it is given.
        std::string token = c.token;
        EXPECT_EQ(obj_keyword(&token[0]), c.index);
        EXPECT_EQ(token, c.upper);
    }
}

// Tokens split at space, tab, vertical tab and carriage return, so "\v\r" between b and c is one
// gap, but a form feed stays inside the token "c\fd". Once the line is used up, next_token returns
// nullptr.
TEST(ObjCursor, SplitsAtBlanksButNotAtFormFeed) {
    char line[] = " a\tb\v\rc\fd  ";
    obj_cursor cursor(line);
    EXPECT_STREQ(cursor.next_token(), "a");
    EXPECT_STREQ(cursor.next_token(), "b");
    EXPECT_STREQ(cursor.next_token(), "c\fd");
    EXPECT_EQ(cursor.next_token(), nullptr);

    char options[] = "-s 2 2 2 wood.png ";
    // last_token skips trailing blanks and returns the final word, which is how a map_Kd line gets
    // past options such as "-s 2 2 2" to its file name.
    EXPECT_STREQ(obj_cursor(options).last_token(), "wood.png");
    char empty[] = "   ";
    // A line of blanks gives an empty string rather than nullptr.
    EXPECT_STREQ(obj_cursor(empty).last_token(), "");
}

// Only a leading decimal number is checked. Trailing text is ignored ("1x"), "0x1p3" counts
// through its leading 0, and "nan" and "inf" are refused. An int needs a digit after any sign, so
// ".5" is a float only. Range is not checked, so "99999999999" is still an int.
TEST(ObjNumbers, OnlyTheDecimalGrammarCounts) {
    struct Case {
        const char *token;
        bool is_float;
        bool is_int;
    } cases[] = {
        {"1", true, true},     {"-2.5e3", true, true},      {"1x", true, true},
        {".5", true, false},   {"+7", true, true},          {"nan", false, false},
        {"inf", false, false}, {"0x1p3", true, true},       {"x1", false, false},
        {"-", false, false},   {"99999999999", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(obj_is_float(c.token), c.is_float);
        EXPECT_EQ(obj_is_int(c.token), c.is_int);
    }
}

// obj_read_vec3 needs x and y. z falls back to 0 when the third token is missing or is not a
// number, and tokens after the third are ignored. Only a token's leading number is used, so "0x10"
// reads as 0.
TEST(ObjVec3, NeedsTwoNumbersAndDefaultsZ) {
    struct Case {
        const char *line;
        bool ok;
        Vector3 value;
    } cases[] = {
        {"1 2 3", true, Vector3(1, 2, 3)},
        {"1 2", true, Vector3(1, 2, 0)},
        {"1 2 z", true, Vector3(1, 2, 0)},
        {"1 2 3 4", true, Vector3(1, 2, 3)},
        {"1", false, Vector3()},
        {"1 nan 3", false, Vector3()},
        {"0x10 2", true, Vector3(0, 2, 0)},
        {"1x 2y 3z", true, Vector3(1, 2, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        obj_cursor cursor(&line[0]);
        Vector3 v;
        ASSERT_EQ(obj_read_vec3(&cursor, &v), c.ok);
        // On failure, the contents of v are not part of the contract.
        if (c.ok) {
            expect_vec3(v, c.value);
        }
    }
}

// Three numbers set r, g and b. With one or two, the first is copied to all three and a second is
// ignored, so "0.2 0.4" gives grey 0.2. w is never written.
TEST(ObjColor, OneOrTwoNumbersGiveAGrey) {
    struct Case {
        const char *line;
        bool ok;
        Vector4 value;
    } cases[] = {
        {"0.1 0.2 0.3", true, Vector4(0.1f, 0.2f, 0.3f, 9)},
        {"0.2 0.4", true, Vector4(0.2f, 0.2f, 0.2f, 9)},
        {"0.2", true, Vector4(0.2f, 0.2f, 0.2f, 9)},
        // None read: y and z still take the old x.
        {"", false, Vector4(7, 7, 7, 9)},
        {"x 1 2", false, Vector4(7, 7, 7, 9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        obj_cursor cursor(&line[0]);
        // Distinct x, y and z show which components were overwritten, and w must stay 9.
        Vector4 color(7, 8, 9, 9);
        EXPECT_EQ(obj_read_color(&cursor, &color), c.ok);
        expect_vec4(color, c.value);
    }
}

// Indices after reading and after resolution against 5 positions, 2 normals and no texture
// coordinates, then after the check. A = absent, B = a bad index (the face is skipped).
constexpr int64_t A = OBJ_ABSENT;

// Reading needs three corners, keeps at most four and stops at the first token that is not a
// number. Resolution turns 1-based indices into 0-based ones and counts negatives back from the
// list's end, so -1 over 5 positions gives 4 and -6 gives -1. The check rejects the face when a
// position is out of range. A normal or texture index out of range only clears that attribute on
// every corner.
TEST(ObjFace, ReadsResolvesAndChecksIndices) {
    struct Case {
        const char *line;
        bool read;
        int count;
        // int64_t, so INT_MIN + 5 and INT_MAX - 1 are held without overflow.
        int64_t v[3];   // after resolution
        bool valid;     // after the check
        int64_t vn[3];  // after the check
        int64_t vt[3];
    } cases[] = {
        {"1 2 3", true, 3, {0, 1, 2}, true, {A, A, A}, {A, A, A}},
        {"1//1 2//2 3//2", true, 3, {0, 1, 2}, true, {0, 1, 1}, {A, A, A}},
        {"7/2/3 1/1 2//9", true, 3, {6, 0, 1}, false, {A, A, A}, {A, A, A}},
        {"-1 -2 -3", true, 3, {4, 3, 2}, true, {A, A, A}, {A, A, A}},
        {"-1/-1/-1 0/0/0 5/x/2", true, 3, {4, 0, 4}, true, {1, 0, 1}, {A, A, A}},
        {"1 2 3 4 5", true, 4, {0, 1, 2}, true, {A, A, A}, {A, A, A}},
        {"1 2 3 x", true, 3, {0, 1, 2}, true, {A, A, A}, {A, A, A}},
        {"-6 1 2", true, 3, {-1, 0, 1}, false, {A, A, A}, {A, A, A}},
        {"1 2 6", true, 3, {0, 1, 5}, false, {A, A, A}, {A, A, A}},
        {"1//3 2//-3 3", true, 3, {0, 1, 2}, true, {A, A, A}, {A, A, A}},
        // Beyond int: never an index, never the absent marker.
        {"1 2 99999999999", true, 3, {0, 1, OBJ_BAD_INDEX}, false, {A, A, A}, {A, A, A}},
        {"1//99999999999 2 3", true, 3, {0, 1, 2}, true, {A, A, A}, {A, A, A}},
        {"-2147483648 2 3", true, 3, {INT_MIN + 5LL, 1, 2}, false, {A, A, A}, {A, A, A}},
        {"1/-2147483648/-2147483648 2 3", true, 3, {0, 1, 2}, true, {A, A, A}, {A, A, A}},
        {"2147483647 1 2", true, 3, {INT_MAX - 1LL, 0, 1}, false, {A, A, A}, {A, A, A}},
        {"1 2", false, 0, {}, false, {}, {}},
        {"a 2 3", false, 0, {}, false, {}, {}},
        {"/1 2 3", false, 0, {}, false, {}, {}},
    };
    // Every case resolves against these five positions and two normals. The texture coordinate
    // list stays empty, so every vt ends absent after the check.
    obj_data data;
    data.v.assign(5, Vector3());
    data.vn.assign(2, Vector3());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        obj_cursor cursor(&line[0]);
        obj_face face;
        ASSERT_EQ(obj_read_face(&cursor, &face), c.read);
        if (!c.read) {
            continue;
        }
        EXPECT_EQ(face.count, c.count);
        // Resolution runs whatever the lists hold; only the check compares against their sizes.
        obj_resolve_face(&face, data);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(face.v[i], c.v[i]) << "corner " << i;
        }
        ASSERT_EQ(obj_check_face(&face, data), c.valid);
        if (!c.valid) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(face.vn[i], c.vn[i]) << "corner " << i;
            EXPECT_EQ(face.vt[i], c.vt[i]) << "corner " << i;
        }
    }
}

// A face is checked against the lists as they stand at check time. Indices resolved while only two
// positions exist pass once a third is added.
TEST(ObjFace, ForwardReferencesAreCheckedAgainstTheLaterList) {
    obj_data data;
    data.v.assign(2, Vector3());
    char line[] = "1 2 3";
    obj_cursor cursor(line);
    obj_face face;
    ASSERT_TRUE(obj_read_face(&cursor, &face));
    obj_resolve_face(&face, data);
    data.v.push_back(Vector3());
    EXPECT_TRUE(obj_check_face(&face, data));
}

// Log capture runs for each case. read() hands the text to read_mtl through a FILE and expects it
// to succeed.
class MtlTest : public testing::Test {
protected:
    void SetUp() override { logs.start(); }
    void TearDown() override { logs.stop(); }

    std::vector<obj_mat> read(const std::string &text) {
        std::vector<obj_mat> out;
        memory_file file(text);
        EXPECT_TRUE(read_mtl(file.fp, &out));
        return out;
    }

    log_capture logs;
};

// Keywords match without regard to case ("KD", "map_kd"), and colours get alpha 1. Tr sets alpha
// to the value as given. A refused Ns leaves shininess at 0, map_Kd with no file name stays empty,
// and an OBJ statement such as "v" is ignored.
TEST_F(MtlTest, ReadsEveryStatement) {
    auto mats = read(
        "# materials\n"
        "newmtl Wood\n"
        "Ka 0.1 0.2 0.3\n"
        "KD 0.2 0.4\n"
        "Ks 1\n"
        "Ns 300\n"
        "Ni 1.5\n"
        "d 0.5\n"
        "map_Kd -s 2 2 2 Wood.png\n"
        "newmtl plain\n"
        "Tr 0.3\n"
        "Ns nan\n"
        "map_kd\n"
        "bump x.png\n"
        "v 1 2 3\n");
    ASSERT_EQ(mats.size(), 2u);
    const obj_mat &wood = mats[0];
    EXPECT_EQ(wood.name, "Wood");
    expect_vec4(wood.Ka, Vector4(0.1f, 0.2f, 0.3f, 1));
    expect_vec4(wood.Kd, Vector4(0.2f, 0.2f, 0.2f, 1));
    expect_vec4(wood.Ks, Vector4(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(wood.shininess, 300);
    EXPECT_FLOAT_EQ(wood.ior, 1.5f);
    EXPECT_FLOAT_EQ(wood.alpha, 0.5f);
    EXPECT_EQ(wood.map_kd, "Wood.png");

    const obj_mat &plain = mats[1];
    EXPECT_EQ(plain.name, "plain");
    // A material starts with grey 0.5 diffuse and black specular.
    expect_vec4(plain.Kd, Vector4(0.5f, 0.5f, 0.5f, 1));
    expect_vec4(plain.Ks, Vector4(0, 0, 0, 1));
    EXPECT_FLOAT_EQ(plain.shininess, 0);
    EXPECT_FLOAT_EQ(plain.alpha, 0.3f);
    EXPECT_EQ(plain.map_kd, "");
    EXPECT_EQ(plain.bump, "");
}

// Values set before any named newmtl, even across an unnamed newmtl, end up in the next named
// material. Nothing is stored without a name.
TEST_F(MtlTest, UnnamedMaterialsCarryIntoTheNextAndAreNeverStored) {
    auto mats = read("Kd 0.1 0.1 0.1\nnewmtl\nd 0.5\nnewmtl second\nNs 4");
    ASSERT_EQ(mats.size(), 1u);
    EXPECT_EQ(mats[0].name, "second");
    EXPECT_FLOAT_EQ(mats[0].Kd.x, 0.1f);
    EXPECT_FLOAT_EQ(mats[0].alpha, 0.5f);
    // The last line has no line end and is still read.
    EXPECT_FLOAT_EQ(mats[0].shininess, 4);
    // Blank and all-blank lines add nothing, and a file with no named material gives an empty
    // list.
    EXPECT_TRUE(read("Kd 1 1 1\n\n   \n").empty());
}

// "map_Kd " is 7 characters, so the run of a's brings the line to TEXT_LINE_SIZE - 1 characters
// and "newmtl evil" starts just past what one line holds. That rest is skipped up to the line end.
// The CRLF endings still leave "Ns 7" read as 7.
TEST_F(MtlTest, TheRestOfALongLineIsDroppedNotReadAsALine) {
    // The overflow would read as "newmtl evil" if it were taken as a line of its own.
    std::string text = "newmtl first\nmap_Kd " + std::string(TEXT_LINE_SIZE - 1 - 7, 'a') +
                       "newmtl evil\r\n" + "Ns 7\r\n";
    auto mats = read(text);
    ASSERT_EQ(mats.size(), 1u);
    EXPECT_EQ(mats[0].name, "first");
    // The kept part is the whole run of a's, with nothing of the overflow.
    EXPECT_EQ(mats[0].map_kd, std::string(TEXT_LINE_SIZE - 1 - 7, 'a'));
    EXPECT_FLOAT_EQ(mats[0].shininess, 7);
    EXPECT_NE(logs.text().find("model line too long, rest ignored: line 2\n"), std::string::npos);
}

}  // namespace
