/*
 * Turns lines of OBJ and MTL text into records. obj_cursor splits a line in place into tokens,
 * obj_keyword maps the first token to an index of obj_keywords, and the statement readers parse
 * the tokens that remain. Face indices pass through three stages: read_index makes them 0-based,
 * obj_resolve_face makes negative ones absolute against the list sizes at that moment, and
 * obj_check_face tests them against the lists when the object is made. read_mtl drives the same
 * cursor and keyword lookup to fill one obj_mat at a time, pushing each named one as the next
 * newmtl or the end of the file arrives.
 */
#include "morva/src/model/obj_read.h"

#include <cstring>

#include "morva/src/base/log.h"
#include "morva/src/base/text_scan.h"

namespace morva {

// The order must match the enum, since obj_keyword returns the table index as the keyword. Entries
// are upper-case because obj_keyword upper-cases each token before comparing it.
const char *const obj_keywords[OBJ_UNKNOWN] = {
    "V",  "VN", "VT", "F",  "O",      "MTLLIB", "USEMTL", "NEWMTL", "KA",   "KD",   "KS",
    "NS", "NI", "D",  "TR", "MAP_KD", "MAP_KS", "MAP_NS", "MAP_D",  "REFL", "BUMP",
};

namespace {

// Form feed is deliberately not a separator.
bool is_token_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v';
}

// The number at the start of a token, 0 when there is none.
float token_float(const char *token) {
    double value;
    read_number(token, &value);
    return float(value);
}

// The index at text made 0-based (positive values count from 1; 0 and negative values stay),
// or OBJ_BAD_INDEX beyond the int range. *found tells whether an integer was there.
int64_t read_index(const char *text, bool *found) {
    // For example, "3" gives 2 and "-2" stays -2 until obj_resolve_face adds the list size.
    int value;
    bool in_range;
    *found = read_integer(text, &value, &in_range) != text;
    if (!*found) {
        return OBJ_ABSENT;
    }
    if (!in_range) {
        return OBJ_BAD_INDEX;
    }
    // value is an int, so subtracting 1 in 64 bits cannot overflow, and INT_MIN stays apart from
    // OBJ_ABSENT.
    return value > 0 ? int64_t(value) - 1 : int64_t(value);
}

// One corner group; the position is known to be there.
void read_group(const char *token, obj_face *face, int corner) {
    // strchr finds the first slash. For "7//3", v = 6, then read_index on "/3" finds no integer,
    // so vt is OBJ_ABSENT, and the second slash gives vn = 2. For "7/2", vt = 1 and vn stays
    // absent.
    bool found;
    face->v[corner] = read_index(token, &found);
    const char *slash = strchr(token, '/');
    if (!slash) {
        return;
    }
    face->vt[corner] = read_index(slash + 1, &found);
    slash = strchr(slash + 1, '/');
    if (slash) {
        face->vn[corner] = read_index(slash + 1, &found);
    }
}

// Sets *out when the next token is a number.
void read_scalar(obj_cursor *cursor, float *out) {
    // A missing or non-numeric token leaves *out at its previous value.
    const char *token = cursor->next_token();
    if (token && obj_is_float(token)) {
        *out = token_float(token);
    }
}

// For example, -1 with 10 vertices gives 9, and -20 gives -10, which names_element later rejects.
// OBJ_ABSENT and non-negative indices, OBJ_BAD_INDEX included, pass through unchanged.
int64_t resolve(int64_t index, size_t list_size) {
    if (index < 0 && index != OBJ_ABSENT) {
        return index + int64_t(list_size);
    }
    return index;
}

// OBJ_ABSENT (INT64_MIN) and OBJ_BAD_INDEX (INT64_MAX) both fail this test for any list.
bool names_element(int64_t index, size_t list_size) {
    return index >= 0 && index < int64_t(list_size);
}

}  // namespace

// Grey diffuse and ambient, black specular, opaque, ior 1. These values also stand for any
// statement a material lacks.
void obj_mat::reset() {
    name.clear();
    Kd = Vector4(0.5f, 0.5f, 0.5f, 1.0f);
    Ka = Kd;
    Ks = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    shininess = 0.0f;
    ior = 1.0f;
    alpha = 1.0f;
    map_kd.clear();
    map_ks.clear();
    map_ns.clear();
    map_d.clear();
    refl.clear();
    bump.clear();
}

// The separator after a token is overwritten with '\0' and skipped, so pos moves past it. At the
// line's end pos stays on the terminator and every later call returns null. Tokens point into the
// caller's line and stay valid only while it is unchanged.
char *obj_cursor::next_token() {
    while (is_token_separator(*pos)) {
        ++pos;
    }
    if (!*pos) {
        return nullptr;
    }
    char *token = pos;
    while (*pos && !is_token_separator(*pos)) {
        ++pos;
    }
    if (*pos) {
        *pos++ = '\0';
    }
    return token;
}

// In "map_Kd -s 1 1 1 tex.png" this yields "tex.png". A file name containing blanks yields only
// its last word.
const char *obj_cursor::last_token() {
    const char *last = "";
    while (const char *token = next_token()) {
        last = token;
    }
    return last;
}

// line_num counts from 1 and only feeds the warning.
bool obj_next_line(FILE *fp, char *buf, int *line_num) {
    bool too_long;
    if (!read_text_line(fp, buf, &too_long)) {
        return false;
    }
    ++*line_num;
    if (too_long) {
        log_warning("model line too long, rest ignored: line %d\n", *line_num);
    }
    return true;
}

// The token is changed in place: "usemtl" becomes "USEMTL" and returns OBJ_USEMTL. The search is
// linear over the table.
int obj_keyword(char *token) {
    for (char *p = token; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'a' && c <= 'z') {
            *p = static_cast<char>(c - 'a' + 'A');
        }
    }
    for (int i = 0; i < OBJ_UNKNOWN; ++i) {
        if (strcmp(token, obj_keywords[i]) == 0) {
            return i;
        }
    }
    return OBJ_UNKNOWN;
}

bool obj_is_float(const char *token) {
    double value;
    return read_number(token, &value) != token;
}

bool obj_is_int(const char *token) {
    int value;
    bool in_range;
    return read_integer(token, &value, &in_range) != token;
}

// x and y are both checked before anything is written, so on false *out is untouched. A third
// token is consumed even when it is not a number. For example, "1 2" gives (1, 2, 0).
bool obj_read_vec3(obj_cursor *cursor, Vector3 *out) {
    const char *x = cursor->next_token();
    if (!x || !obj_is_float(x)) {
        return false;
    }
    const char *y = cursor->next_token();
    if (!y || !obj_is_float(y)) {
        return false;
    }
    const char *z = cursor->next_token();
    out->x = token_float(x);
    out->y = token_float(y);
    out->z = z && obj_is_float(z) ? token_float(z) : 0.0f;
    return true;
}

// Reading stops at the first non-number. "0.3" gives (0.3, 0.3, 0.3). "0.1 0.2" gives (0.1, 0.1,
// 0.1), because y is overwritten by x.
bool obj_read_color(obj_cursor *cursor, Vector4 *out) {
    float *components[3] = {&out->x, &out->y, &out->z};
    int count = 0;
    while (count < 3) {
        const char *token = cursor->next_token();
        if (!token || !obj_is_float(token)) {
            break;
        }
        *components[count++] = token_float(token);
    }
    if (count < 3) {
        out->y = out->x;
        out->z = out->x;
    }
    return count > 0;
}

// Four tokens are taken up front. *out is reset only after the first three pass, so a failure
// leaves it unchanged. "1 2 3 x" is read as a triangle.
bool obj_read_face(obj_cursor *cursor, obj_face *out) {
    const char *tokens[4];
    for (const char *&token : tokens) {
        token = cursor->next_token();
    }
    for (int i = 0; i < 3; ++i) {
        if (!tokens[i] || !obj_is_int(tokens[i])) {
            return false;
        }
    }
    *out = obj_face();
    out->count = tokens[3] && obj_is_int(tokens[3]) ? 4 : 3;
    for (int i = 0; i < out->count; ++i) {
        read_group(tokens[i], out, i);
    }
    return true;
}

// Only the first count corners are resolved; an unused fourth corner stays OBJ_ABSENT.
void obj_resolve_face(obj_face *face, const obj_data &data) {
    for (int i = 0; i < face->count; ++i) {
        face->v[i] = resolve(face->v[i], data.v.size());
        face->vn[i] = resolve(face->vn[i], data.vn.size());
        face->vt[i] = resolve(face->vt[i], data.vt.size());
    }
}

// Only corners 0 to 2 are checked, because a quad's fourth corner is copied into its second
// triangle, which has a check of its own.
bool obj_check_face(obj_face *face, const obj_data &data) {
    for (int i = 0; i < 3; ++i) {
        if (!names_element(face->v[i], data.v.size())) {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!names_element(face->vn[i], data.vn.size())) {
            face->vn[i] = OBJ_ABSENT;
        }
        if (!names_element(face->vt[i], data.vt.size())) {
            face->vt[i] = OBJ_ABSENT;
        }
    }
    return true;
}

// One obj_mat accumulates statements until the next newmtl, which pushes it if it has a name and
// resets it.
bool read_mtl(FILE *in, std::vector<obj_mat> *out) {
    obj_mat m;
    char line[TEXT_LINE_SIZE];
    int line_num = 0;
    while (obj_next_line(in, line, &line_num)) {
        obj_cursor cursor(line);
        char *keyword = cursor.next_token();
        if (!keyword) {
            continue;
        }
        switch (obj_keyword(keyword)) {
            case OBJ_NEWMTL:
                // A material without a name is not stored; its values carry into the next.
                if (!m.name.empty()) {
                    out->push_back(m);
                    m.reset();
                }
                if (const char *name = cursor.next_token()) {
                    m.name = name;
                }
                break;
            case OBJ_KA:
                obj_read_color(&cursor, &m.Ka);
                break;
            case OBJ_KD:
                obj_read_color(&cursor, &m.Kd);
                break;
            case OBJ_KS:
                obj_read_color(&cursor, &m.Ks);
                break;
            case OBJ_NS:
                read_scalar(&cursor, &m.shininess);
                break;
            case OBJ_NI:
                read_scalar(&cursor, &m.ior);
                break;
            case OBJ_D:
            case OBJ_TR: {
                // Tr is read as opacity, like d.
                Vector4 scratch(0.0f, 0.0f, 0.0f, 1.0f);
                if (obj_read_color(&cursor, &scratch)) {
                    m.alpha = scratch.x;
                }
                break;
            }
            case OBJ_MAP_KD:
                // Options come before the file name.
                m.map_kd = cursor.last_token();
                break;
            default:
                break;
        }
    }
    // The last material is pushed here, since no newmtl follows it.
    if (!m.name.empty()) {
        out->push_back(m);
    }
    return true;
}

}  // namespace morva
