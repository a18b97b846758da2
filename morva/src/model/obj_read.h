// Reading Wavefront OBJ geometry and MTL material text into plain records, without GL: the
// keyword table, a token cursor over one line, the statement readers, face index resolution
// and checks, and the whole MTL reader. Turning the records into objects and materials is
// obj_load.cpp's job.
//
// Every byte of these files is untrusted: lines are bounded, numbers follow the decimal
// grammar only, and no index is used before it was checked against its list.
#ifndef MORVA_MODEL_OBJ_READ_H_
#define MORVA_MODEL_OBJ_READ_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "math/vector.h"

namespace morva {

// Indices of obj_keywords; a line's first token is looked up there.
enum {
    OBJ_V,
    OBJ_VN,
    OBJ_VT,
    OBJ_F,
    OBJ_O,
    OBJ_MTLLIB,
    OBJ_USEMTL,
    OBJ_NEWMTL,
    OBJ_KA,
    OBJ_KD,
    OBJ_KS,
    OBJ_NS,
    OBJ_NI,
    OBJ_D,
    OBJ_TR,
    OBJ_MAP_KD,
    OBJ_MAP_KS,
    OBJ_MAP_NS,
    OBJ_MAP_D,
    OBJ_REFL,
    OBJ_BUMP,
    OBJ_UNKNOWN,  // not in the table
};

extern const char *const obj_keywords[OBJ_UNKNOWN];

// Face indices are held in 64 bits so that every int a file can give, INT_MIN included, is an
// index of its own and never the absent marker.
constexpr int64_t OBJ_ABSENT = INT64_MIN;
// An integer beyond the int range: no list has such an element.
constexpr int64_t OBJ_BAD_INDEX = INT64_MAX;

// One face as read: 0-based indices (negative ones relative until resolved), OBJ_ABSENT
// where a group gives no such index. Only corners 0 to 2 are ever drawn.
struct obj_face {
    int count = 3;
    int64_t v[4] = {OBJ_ABSENT, OBJ_ABSENT, OBJ_ABSENT, OBJ_ABSENT};
    int64_t vn[4] = {OBJ_ABSENT, OBJ_ABSENT, OBJ_ABSENT, OBJ_ABSENT};
    int64_t vt[4] = {OBJ_ABSENT, OBJ_ABSENT, OBJ_ABSENT, OBJ_ABSENT};
};

// The object being read. The vertex lists hold the whole file (face indices are global to
// it); the face list only the current object's faces.
struct obj_data {
    std::string name;
    std::string material_name;
    std::vector<Vector3> v;
    std::vector<Vector3> vn;
    std::vector<Vector3> vt;
    std::vector<obj_face> faces;
};

// One MTL material as read. map_ks to bump are recognised statements that nothing reads.
struct obj_mat {
    std::string name;
    Vector4 Ka, Kd, Ks;
    float shininess;
    float ior;
    float alpha;
    std::string map_kd;
    std::string map_ks, map_ns, map_d, refl, bump;

    obj_mat() { reset(); }
    void reset();
};

// The tokens of one line, separated by runs of blank, tab, line feed, carriage return and
// vertical tab (not form feed). Tokens are terminated in place in the line.
class obj_cursor {
public:
    explicit obj_cursor(char *line) : pos(line) {}
    // The next token, or null when the line has none left.
    char *next_token();
    // The last token of the rest of the line, or "" when there is none; the line is used up.
    const char *last_token();

private:
    char *pos;
};

// Reads the next line into buf (TEXT_LINE_SIZE bytes) and counts it; a line too long for the
// buffer is cut with a warning. False at the end of the stream.
bool obj_next_line(FILE *fp, char *buf, int *line_num);

// Upper-cases the token in place (ASCII letters only) and returns its index in obj_keywords,
// or OBJ_UNKNOWN.
int obj_keyword(char *token);
// The token begins with a decimal number ("1x" counts as 1; "nan", "inf" and hex do not).
bool obj_is_float(const char *token);
// The token begins with a base-10 integer (of any size).
bool obj_is_int(const char *token);

// Two or three numbers (z = 0 when the third is missing); false when fewer than two.
bool obj_read_vec3(obj_cursor *cursor, Vector3 *out);
// Up to three numbers into x, y, z (w untouched); one or two give a grey of the first. With
// none, y and z take the old x and the result is false.
bool obj_read_color(obj_cursor *cursor, Vector4 *out);
// Three or four groups "v", "v/t", "v//n" or "v/t/n"; false when one of the first three does
// not begin with an integer. Tokens past the fourth are ignored.
bool obj_read_face(obj_cursor *cursor, obj_face *out);

// Makes the relative indices of a face absolute against the lists as they stand now.
void obj_resolve_face(obj_face *face, const obj_data &data);
// Checks corners 0 to 2 against the lists as they stand now: false when a position index
// names no position; a normal or texture index that names no element becomes OBJ_ABSENT.
bool obj_check_face(obj_face *face, const obj_data &data);

// Appends the materials of an MTL file. Statements before the first newmtl carry into it;
// a material without a name is never appended. Always true.
bool read_mtl(FILE *in, std::vector<obj_mat> *out);

}  // namespace morva

#endif  // MORVA_MODEL_OBJ_READ_H_
