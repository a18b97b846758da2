// Wavefront OBJ files into a scene: one robject per object, with the material of its
// usemtl line from the libraries of its mtllib lines.
#include <climits>
#include <cstdio>
#include <vector>

#include "morva/src/base/datapath.h"
#include "morva/src/base/log.h"
#include "morva/src/base/regular_file.h"
#include "morva/src/base/text_scan.h"
#include "morva/src/mesh/mesh.h"
#include "morva/src/model/model.h"
#include "morva/src/scene/robject.h"
#include "morva/src/scene/scene.h"
#include "morva/src/texture/texture_cache.h"

namespace morva {

namespace {

// Names run "default00.obj", "default01.obj" and on; %02d pads to at least two digits, so 100
// gives "default100.obj". The shared counter stops at INT_MAX instead of overflowing, and from
// then on every name repeats.
std::string next_default_name() {
    char name[32];
    snprintf(name, sizeof name, "default%02d.obj", obj_name_counter);
    if (obj_name_counter < INT_MAX) {
        ++obj_name_counter;
    }
    return name;
}

// Starts from MODEL_DEFAULT_COLOUR and overwrites the name, three colours, shininess and alpha.
// ior and every map but map_kd are not carried over. The diffuse map goes to texture unit 0
// through the texture cache.
material make_obj_material(const obj_mat &mat) {
    material m(MODEL_DEFAULT_COLOUR);
    m.set_name(mat.name.c_str());
    m.set_color(mat.Ka, MAT_ATTR_AMBIENT);
    m.set_color(mat.Kd, MAT_ATTR_DIFFUSE);
    m.set_color(mat.Ks, MAT_ATTR_SPECULAR);
    m.set_attrib(mat.shininess, MAT_ATTR_SHININESS);
    m.set_attrib(mat.alpha, MAT_ATTR_ALPHA);
    if (!mat.map_kd.empty()) {
        m.set_texture(get_texture(mat.map_kd.c_str(), 0), 0);
    }
    return m;
}

// The file is read whole and closed before any material is built. insert_or_assign lets a later
// definition of a name replace an earlier one, even from another library. A library that is not
// found or cannot be opened is logged, and loading goes on with the materials already known.
void read_material_library(const char *name) {
    char path[PATH_SIZE];
    if (!find_file(name, path, PATH_SIZE)) {
        log_error("material library not found: %s\n", name);
        return;
    }
    FILE *fp = open_regular_file(path);
    if (!fp) {
        log_error("failed to open material library: %s\n", path);
        return;
    }
    std::vector<obj_mat> mats;
    read_mtl(fp, &mats);
    fclose(fp);
    for (const obj_mat &mat : mats) {
        obj_materials.insert_or_assign(mat.name, make_obj_material(mat));
    }
}

// The named material of the map; a name it lacks (the empty one included) enters as the
// default grey.
const material &obj_material(const std::string &name) {
    auto found = obj_materials.find(name);
    if (found == obj_materials.end()) {
        found = obj_materials.emplace(name, material(MODEL_DEFAULT_COLOUR)).first;
    }
    return found->second;
}

// Relative indices are resolved here, against the lists as they stand at this line, so -1 means
// the vertex read last before this f line. Checking waits until the object is made. A line that
// fails obj_read_face is dropped without a message.
void add_face(obj_data *data, obj_cursor *cursor) {
    obj_face face;
    if (!obj_read_face(cursor, &face)) {
        return;
    }
    obj_resolve_face(&face, *data);
    data->faces.push_back(face);
    // f 1 2 3 4 gives (0, 1, 2) and (0, 2, 3). The first face keeps count 4, but only its corners
    // 0 to 2 are drawn.
    if (face.count == 4) {
        // A quad becomes (0, 1, 2) and (0, 2, 3).
        obj_face second;
        const int corners[3] = {0, 2, 3};
        for (int i = 0; i < 3; ++i) {
            second.v[i] = face.v[corners[i]];
            second.vn[i] = face.vn[corners[i]];
            second.vt[i] = face.vt[corners[i]];
        }
        data->faces.push_back(second);
    }
}

// The element an index names, or the list's first element (zero when it is empty) for an
// absent index; the index was checked.
template <typename T>
T element_or_first(const std::vector<T> &list, int64_t index) {
    if (index == OBJ_ABSENT) {
        return list.empty() ? T() : list[0];
    }
    return list[size_t(index)];
}

}  // namespace

// Checks each face, dropping those whose position index names no vertex, then expands every face
// into three unshared corners, so 2 faces give n = 6 entries per attribute. Null when no face
// survives or the corner count would overflow int; the caller owns the returned object.
robject *obj_make_object(obj_data &data) {
    std::vector<obj_face> faces;
    faces.reserve(data.faces.size());
    for (obj_face &face : data.faces) {
        if (obj_check_face(&face, data)) {
            faces.push_back(face);
        }
    }
    size_t skipped = data.faces.size() - faces.size();
    if (skipped) {
        log_warning("obj: %s: %zu faces with a bad vertex index skipped\n", data.name.c_str(),
                    skipped);
    }
    if (faces.empty()) {
        return nullptr;
    }
    // With INT_MAX = 2147483647, up to 715827882 faces pass, giving n = 2147483646.
    if (faces.size() > size_t(INT_MAX / 3)) {
        log_error("obj: %s: too many faces\n", data.name.c_str());
        return nullptr;
    }
    int n = int(faces.size()) * 3;
    std::vector<Vector3> positions, normals;
    std::vector<Vector2> texcoords;
    positions.reserve(size_t(n));
    normals.reserve(size_t(n));
    texcoords.reserve(size_t(n));
    for (const obj_face &face : faces) {
        for (int i = 0; i < 3; ++i) {
            positions.push_back(data.v[size_t(face.v[i])]);
            normals.push_back(element_or_first(data.vn, face.vn[i]));
            // The third texture component is dropped; only u and the flipped v reach the mesh.
            Vector3 uv = element_or_first(data.vt, face.vt[i]);
            texcoords.push_back(Vector2(uv.x, uv.y));
        }
    }

    robject *r = new robject;
    if (!data.name.empty()) {
        r->set_name(data.name.c_str());
    }
    mesh *m = r->get_mesh();
    m->set_attrib_data(MESH_ATTR_VERTEX, positions.data(), n);
    m->set_attrib_data(MESH_ATTR_NORMAL, normals.data(), n);
    m->set_attrib_data(MESH_ATTR_TEXCOORD, texcoords.data(), n);
    return r;
}

// Vertex lists accumulate over the whole file while faces collect per object. Each "o" line and
// the end of the stream turn the collected faces into one robject. True only when at least one
// object was added to the scene.
bool scene::load_obj(FILE *in) {
    obj_data data;
    data.name = next_default_name();
    int made = 0;

    // The material name in force when an object is finished applies to the whole object.
    auto finish_object = [&]() {
        robject *r = obj_make_object(data);
        // Faces are cleared even when no object came out, so rejected faces never join the next
        // object.
        data.faces.clear();
        if (!r) {
            return;
        }
        r->set_material(obj_material(data.material_name));
        if (add_object(r)) {
            ++made;
        } else {
            // An object add_object refuses is still owned here and is deleted.
            delete r;
        }
    };

    char line[TEXT_LINE_SIZE];
    int line_num = 0;
    // Keywords are matched upper-cased, so "v" and "V" are the same statement; MTL keywords and
    // unknown ones fall to the default case.
    while (obj_next_line(in, line, &line_num)) {
        obj_cursor cursor(line);
        char *keyword = cursor.next_token();
        if (!keyword) {
            continue;
        }
        Vector3 v;
        switch (obj_keyword(keyword)) {
            case OBJ_V:
                if (obj_read_vec3(&cursor, &v)) {
                    data.v.push_back(v);
                }
                break;
            case OBJ_VN:
                if (obj_read_vec3(&cursor, &v)) {
                    data.vn.push_back(v);
                }
                break;
            case OBJ_VT:
                // Images are stored top row first; texture space has t = 0 at the bottom.
                if (obj_read_vec3(&cursor, &v)) {
                    // For example, "vt 0.25 0.1" is stored as (0.25, 0.9, 0).
                    data.vt.push_back(Vector3(v.x, 1.0f - v.y, v.z));
                }
                break;
            case OBJ_F:
                add_face(&data, &cursor);
                break;
            case OBJ_O: {
                // An "o" line before any face only renames. Faces gathered before the first "o"
                // form an object with a default name.
                if (!data.faces.empty()) {
                    finish_object();
                }
                const char *name = cursor.next_token();
                data.name = name ? name : next_default_name();
                break;
            }
            case OBJ_MTLLIB:
                if (const char *name = cursor.next_token()) {
                    read_material_library(name);
                }
                break;
            case OBJ_USEMTL: {
                const char *name = cursor.next_token();
                // material_name is not reset between objects, so a usemtl stays in force across
                // later "o" lines. With no name, "" selects the default grey.
                data.material_name = name ? name : "";
                break;
            }
            default:
                break;
        }
    }
    if (!data.faces.empty()) {
        finish_object();
    }
    return made > 0;
}

}  // namespace morva
