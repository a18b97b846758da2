// Binary model files into a scene, and scene::load, which finds a model file and tries
// every reader on it in turn.
#include <cstdio>
#include <vector>

#include "morva/src/base/datapath.h"
#include "morva/src/base/log.h"
#include "morva/src/base/regular_file.h"
#include "morva/src/mesh/mesh.h"
#include "morva/src/model/model.h"
#include "morva/src/scene/robject.h"
#include "morva/src/scene/scene.h"
#include "morva/src/texture/texture_cache.h"

namespace morva {

namespace {

Vector4 colour(const float c[4]) {
    return Vector4(c[0], c[1], c[2], c[3]);
}

material make_ms3d_material(const ms3d_material &mat) {
    material m(MODEL_DEFAULT_COLOUR);
    m.set_name(mat.name.c_str());
    m.set_color(colour(mat.ambient), MAT_ATTR_AMBIENT);
    m.set_color(colour(mat.diffuse), MAT_ATTR_DIFFUSE);
    m.set_color(colour(mat.specular), MAT_ATTR_SPECULAR);
    m.set_color(colour(mat.emissive), MAT_ATTR_EMISSION);
    m.set_attrib(mat.shininess, MAT_ATTR_SHININESS);
    m.set_attrib(1.0f - mat.transparency, MAT_ATTR_ALPHA);
    // Looked up even when the field is empty; the failed load leaves the slot empty.
    m.set_texture(get_texture(mat.texture.c_str(), 0), 0);
    return m;
}

bool triangle_is_valid(const ms3d_file &file, uint16_t index) {
    if (index >= file.triangles.size()) {
        return false;
    }
    for (uint16_t vertex : file.triangles[index].vertex) {
        if (vertex >= file.vertices.size()) {
            return false;
        }
    }
    return true;
}

}  // namespace

robject *ms3d_make_object(const ms3d_file &file, const ms3d_group &group) {
    std::vector<Vector3> positions, normals;
    std::vector<Vector2> texcoords;
    int skipped = 0;
    for (uint16_t index : group.triangles) {
        if (!triangle_is_valid(file, index)) {
            ++skipped;
            continue;
        }
        const ms3d_triangle &t = file.triangles[index];
        for (int c = 0; c < 3; ++c) {
            const float *pos = file.vertices[t.vertex[c]].pos;
            positions.push_back(Vector3(pos[0], pos[1], pos[2]));
            normals.push_back(Vector3(t.normal[c][0], t.normal[c][1], t.normal[c][2]));
            // t as stored: the format's rows already run bottom to top.
            texcoords.push_back(Vector2(t.s[c], t.t[c]));
        }
    }
    if (skipped) {
        log_warning("load_ms3d: group %s: %d triangles with a bad index skipped\n",
                    group.name.c_str(), skipped);
    }
    // The group's name is not the object's: the scene files it as unnamed.
    robject *r = new robject;
    // A group without triangles keeps a mesh without arrays: empty arrays handed to the
    // driver crash its draw.
    if (!positions.empty()) {
        mesh *m = r->get_mesh();
        int n = int(positions.size());
        m->set_attrib_data(MESH_ATTR_VERTEX, positions.data(), n);
        m->set_attrib_data(MESH_ATTR_NORMAL, normals.data(), n);
        m->set_attrib_data(MESH_ATTR_TEXCOORD, texcoords.data(), n);
    }
    return r;
}

bool scene::load_ms3d(FILE *in) {
    // Nothing is stored or added unless the whole file up to the materials was read.
    ms3d_file file;
    if (!ms3d_read_file(in, &file)) {
        return false;
    }
    for (const ms3d_material &mat : file.materials) {
        ms3d_materials.insert_or_assign(mat.name, make_ms3d_material(mat));
    }
    for (const ms3d_group &group : file.groups) {
        robject *r = ms3d_make_object(file, group);
        // By name, so a later material of the same name wins; -1 (no material) and
        // indices past the table keep the default grey.
        if (group.material >= 0 && size_t(group.material) < file.materials.size()) {
            r->set_material(ms3d_materials.at(file.materials[size_t(group.material)].name));
        }
        if (!add_object(r)) {
            delete r;
        }
    }
    return true;
}

// Two reader slots kept free for formats to come.
bool scene::load_stub1(FILE *) {
    return false;
}

bool scene::load_stub2(FILE *) {
    return false;
}

bool scene::load(const char *fname) {
    char path[PATH_SIZE];
    if (!find_file(fname, path, PATH_SIZE)) {
        log_error("scene file not found: %s\n", fname);
        return false;
    }
    FILE *fp = open_regular_file(path);
    if (!fp) {
        log_error("failed to open scene file: %s\n", path);
        return false;
    }
    bool (scene::*const readers[])(FILE *) = {&scene::load_ms3d, &scene::load_stub1,
                                              &scene::load_stub2, &scene::load_obj};
    bool loaded = false;
    for (auto reader : readers) {
        // rewind also clears the end-of-file and error flags the last reader left.
        rewind(fp);
        if ((this->*reader)(fp)) {
            loaded = true;
            break;
        }
    }
    fclose(fp);
    if (!loaded) {
        log_error("failed to load scene file: %s: unknown file format\n", fname);
    }
    return loaded;
}

}  // namespace morva
