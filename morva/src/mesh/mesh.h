// The library's triangle mesh: up to five owned arrays (positions, normals, tangents,
// texture coordinates, triangle indices), the GL objects that draw them, cached bounds and
// a k-d tree of the positions for neighbour searches.
//
// A non-indexed mesh is a list of triangles, three consecutive positions each; an indexed
// one takes three consecutive indices per triangle. Every present per-vertex array holds
// nvert elements.
#ifndef MORVA_MESH_MESH_H_
#define MORVA_MESH_MESH_H_

#include "math/matrix.h"
#include "math/vector.h"
#include "morva/src/mesh/kdtree.h"

namespace morva {

// Attribute numbers, shared by every operation that takes one and by the buffer objects.
enum {
    MESH_ATTR_VERTEX = 0,
    MESH_ATTR_NORMAL = 1,
    MESH_ATTR_TANGENT = 2,
    MESH_ATTR_TEXCOORD = 3,
    MESH_ATTR_INDEX = 4,
    MESH_NUM_ATTRIBS = 5
};

class mesh {
public:
    Vector3 *vert, *norm, *tang;
    Vector2 *texcoord;
    unsigned *index;
    int nvert, nnorm, ntang, ntc, nindex;

    // False: the first draw compiles a display list; true: every draw sends the arrays.
    bool dynamic;
    unsigned dlist;
    unsigned vbo[MESH_NUM_ATTRIBS];  // all 0 without buffer objects
    bool vbo_valid[MESH_NUM_ATTRIBS];

    kdtree<int, float> kdt;
    bool kdtree_valid;

    Vector3 centroid, bmin, bmax;
    bool bounds_valid;

    mesh();
    mesh(const mesh &m);
    ~mesh();
    // Deep copy into this mesh, which keeps its own buffer objects.
    mesh &operator=(const mesh &m);

    void init();
    // Meant for a freshly initialised mesh: the arrays it has are not released.
    void copy_from(const mesh &m);

    bool merge(const mesh &m);

    bool set_attrib_data(int attr, const Vector3 *data, int count);
    bool set_attrib_data(int attr, const Vector2 *data, int count);
    bool set_attrib_data(int attr, const unsigned *data, int count);

    // T is Vector3 (attributes 0 to 2), Vector2 (3) or unsigned (4); null for an attribute
    // of another type or out of range. The writable form invalidates what the array feeds.
    template <typename T>
    T *get_attrib_data(int attr);
    template <typename T>
    const T *get_attrib_data(int attr) const;
    int get_attrib_count(int attr) const;

    void build_kdtree();
    void calc_normals();
    void invert_winding();
    void flip_normals();
    void transform(const Matrix4x4 &m);

    Vector3 get_centroid();
    Vector3 get_min();
    Vector3 get_max();
    void calc_bounds();

    // GL drawing (mesh_draw.cpp).
    void setup_arrays();
    void draw();
    void draw_normals(float scale, const Vector4 &colour) const;
    void draw_tangents(float scale, const Vector4 &colour) const;
    void draw_points(float size, const Vector4 &colour) const;

private:
    void release_arrays();
    // GL object upkeep (mesh_draw.cpp); no GL call is made while there is nothing to free.
    void gen_buffers();
    bool has_buffers() const;
    void delete_gl_objects();
    void drop_dlist();
    const void *array_source(int attr, const void *data, int count, int elem_size, unsigned target);
};

template <>
Vector3 *mesh::get_attrib_data<Vector3>(int attr);
template <>
Vector2 *mesh::get_attrib_data<Vector2>(int attr);
template <>
unsigned *mesh::get_attrib_data<unsigned>(int attr);
template <>
const Vector3 *mesh::get_attrib_data<Vector3>(int attr) const;
template <>
const Vector2 *mesh::get_attrib_data<Vector2>(int attr) const;
template <>
const unsigned *mesh::get_attrib_data<unsigned>(int attr) const;

}  // namespace morva

#endif  // MORVA_MESH_MESH_H_
