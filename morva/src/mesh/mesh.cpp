// Mesh data: arrays, copies, merging, winding, transforms, bounds and smooth normals.
// Nothing here calls GL directly; the GL objects are kept in mesh_draw.cpp.
#include "morva/src/mesh/mesh.h"

#include <algorithm>
#include <cfloat>
#include <new>
#include <utility>
#include <vector>

#include "morva/src/base/log.h"

namespace morva {

namespace {

// Corners closer than this share their smooth normal.
constexpr float COINCIDENT_DIST = 0.0001f;

// Uses throwing new, unlike new_array: a failed allocation raises std::bad_alloc instead of
// returning null.
template <typename T>
T *copy_array(const T *src, int count) {
    T *dst = new T[count];
    std::copy(src, src + count, dst);
    return dst;
}

// A new zero-filled array of count elements, or null when it cannot be allocated.
template <typename T>
T *new_array(int count) {
    return new (std::nothrow) T[count]();
}

// Replaces arr by a new array of count elements (zero-filled, then data when given).
template <typename T>
bool replace_array(T *&arr, int &arr_count, const T *data, int count) {
    // A negative count is refused before anything is allocated.
    if (count < 0) {
        return false;
    }
    T *fresh = new_array<T>(count);
    if (!fresh) {
        return false;
    }
    // The old array is freed only after the new one exists, so a failure leaves arr and arr_count
    // as they were.
    delete[] arr;
    arr = fresh;
    arr_count = count;
    // With null data the array stays zero-filled; calc_normals relies on this to create a blank
    // normal array.
    if (data) {
        std::copy(data, data + count, arr);
    }
    return true;
}

// The two blocks of a per-vertex array after a merge: each mesh contributes its own array,
// or nvert zeros when it lacks one, so that every array stays as long as the positions.
template <typename T>
void merge_array(T *&arr, int &count, int nvert, const T *other, int other_count, int other_nvert) {
    if (!arr && !other) {
        return;
    }
    // Example: this mesh has 4 positions and no normals, the other has 2 positions and 2 normals;
    // first is 4 and second is 2, giving 6 normals, of which the first 4 are zero.
    int first = arr ? count : nvert;
    int second = other ? other_count : other_nvert;
    T *merged = new T[first + second]();
    if (arr) {
        std::copy(arr, arr + count, merged);
    }
    if (other) {
        std::copy(other, other + other_count, merged + first);
    }
    delete[] arr;
    arr = merged;
    count = first + second;
}

template <typename T>
void swap_corners(T *arr, int i) {
    // Absent arrays are skipped. i is the third corner of a triangle and is swapped with the
    // first.
    if (arr) {
        std::swap(arr[i], arr[i - 2]);
    }
}

}  // namespace

// kdt is a three-dimensional tree. init empties every array and count and marks the tree and
// bounds stale.
mesh::mesh() : kdt(3), centroid(0, 0, 0), bmin(0, 0, 0), bmax(0, 0, 0) {
    init();
}

// Starts from the empty state of the default constructor, so copy_from only has to fill the
// arrays; caches and GL objects are not taken from m.
mesh::mesh(const mesh &m) : mesh() {
    copy_from(m);
}

mesh::~mesh() {
    release_arrays();
    delete_gl_objects();
}

// Keeps this mesh's buffer names but marks each one stale, so they are refilled from the copied
// arrays at the next draw.
mesh &mesh::operator=(const mesh &m) {
    if (&m != this) {
        release_arrays();
        drop_dlist();
        std::fill(vbo_valid, vbo_valid + MESH_NUM_ATTRIBS, false);
        kdtree_valid = false;
        bounds_valid = false;
        copy_from(m);
    }
    return *this;
}

void mesh::init() {
    vert = norm = tang = nullptr;
    texcoord = nullptr;
    index = nullptr;
    nvert = nnorm = ntang = ntc = nindex = 0;
    dynamic = false;
    dlist = 0;
    std::fill(vbo, vbo + MESH_NUM_ATTRIBS, 0u);
    std::fill(vbo_valid, vbo_valid + MESH_NUM_ATTRIBS, false);
    gen_buffers();
    kdtree_valid = false;
    bounds_valid = false;
}

void mesh::release_arrays() {
    delete[] vert;
    delete[] norm;
    delete[] tang;
    delete[] texcoord;
    delete[] index;
    vert = norm = tang = nullptr;
    texcoord = nullptr;
    index = nullptr;
    nvert = nnorm = ntang = ntc = nindex = 0;
}

// Expects this mesh's arrays to be null already, as both callers ensure: an array that m has
// replaces the pointer without freeing it, and one that m lacks leaves the pointer as it is.
void mesh::copy_from(const mesh &m) {
    if (&m == this) {
        return;
    }
    nvert = m.nvert;
    nnorm = m.nnorm;
    ntang = m.ntang;
    ntc = m.ntc;
    nindex = m.nindex;
    dynamic = m.dynamic;
    if (m.vert) {
        vert = copy_array(m.vert, m.nvert);
    }
    if (m.norm) {
        norm = copy_array(m.norm, m.nnorm);
    }
    if (m.tang) {
        tang = copy_array(m.tang, m.ntang);
    }
    if (m.texcoord) {
        texcoord = copy_array(m.texcoord, m.ntc);
    }
    if (m.index) {
        index = copy_array(m.index, m.nindex);
    }
}

bool mesh::merge(const mesh &m) {
    if (&m == this) {
        // The arrays and counts read from m change while they are being extended.
        mesh copy(m);
        return merge(copy);
    }
    if ((index == nullptr) != (m.index == nullptr)) {
        log_error("merging of an indexed with a non-indexed mesh not supported yet");
        return false;
    }

    // offset moves m's indices past this mesh's old positions: with 4 positions here, m's index 0
    // becomes 4.
    int offset = 0;
    int old_nvert = nvert;
    if (vert || m.vert) {
        merge_array(vert, nvert, nvert, m.vert, m.nvert, m.nvert);
        offset = old_nvert;
        kdtree_valid = false;
        bounds_valid = false;
        vbo_valid[MESH_ATTR_VERTEX] = false;
    }
    if (norm || m.norm) {
        // old_nvert, not nvert, because the position merge above has already grown nvert.
        merge_array(norm, nnorm, old_nvert, m.norm, m.nnorm, m.nvert);
        vbo_valid[MESH_ATTR_NORMAL] = false;
    }
    if (tang || m.tang) {
        merge_array(tang, ntang, old_nvert, m.tang, m.ntang, m.nvert);
        vbo_valid[MESH_ATTR_TANGENT] = false;
    }
    if (texcoord || m.texcoord) {
        merge_array(texcoord, ntc, old_nvert, m.texcoord, m.ntc, m.nvert);
        vbo_valid[MESH_ATTR_TEXCOORD] = false;
    }
    // After the check at the top, either both meshes are indexed or neither is.
    if (index && m.index) {
        unsigned *merged = new unsigned[nindex + m.nindex];
        std::copy(index, index + nindex, merged);
        for (int i = 0; i < m.nindex; i++) {
            merged[nindex + i] = m.index[i] + offset;
        }
        delete[] index;
        index = merged;
        nindex += m.nindex;
        vbo_valid[MESH_ATTR_INDEX] = false;
    }
    drop_dlist();
    return true;
}

// Only positions, normals and tangents take Vector3 data. A failed replace returns before any flag
// is touched, so the mesh stays unchanged.
bool mesh::set_attrib_data(int attr, const Vector3 *data, int count) {
    bool done;
    switch (attr) {
        case MESH_ATTR_VERTEX:
            done = replace_array(vert, nvert, data, count);
            break;
        case MESH_ATTR_NORMAL:
            done = replace_array(norm, nnorm, data, count);
            break;
        case MESH_ATTR_TANGENT:
            done = replace_array(tang, ntang, data, count);
            break;
        default:
            return false;
    }
    if (!done) {
        return false;
    }
    if (attr == MESH_ATTR_VERTEX) {
        kdtree_valid = false;
        bounds_valid = false;
    }
    vbo_valid[attr] = false;
    drop_dlist();
    return true;
}

bool mesh::set_attrib_data(int attr, const Vector2 *data, int count) {
    if (attr != MESH_ATTR_TEXCOORD || !replace_array(texcoord, ntc, data, count)) {
        return false;
    }
    vbo_valid[attr] = false;
    drop_dlist();
    return true;
}

bool mesh::set_attrib_data(int attr, const unsigned *data, int count) {
    if (attr != MESH_ATTR_INDEX || !replace_array(index, nindex, data, count)) {
        return false;
    }
    kdtree_valid = false;
    vbo_valid[attr] = false;
    drop_dlist();
    return true;
}

template <>
Vector3 *mesh::get_attrib_data<Vector3>(int attr) {
    if (attr < MESH_ATTR_VERTEX || attr > MESH_ATTR_TANGENT) {
        return nullptr;
    }
    // Handing out a writable pointer marks the buffer object stale, since the caller may change
    // the data; for positions the tree is marked stale too.
    vbo_valid[attr] = false;
    if (attr == MESH_ATTR_VERTEX) {
        kdtree_valid = false;
    }
    // Reuses the const overload for the lookup once the flags are set.
    return const_cast<Vector3 *>(std::as_const(*this).get_attrib_data<Vector3>(attr));
}

template <>
Vector2 *mesh::get_attrib_data<Vector2>(int attr) {
    if (attr != MESH_ATTR_TEXCOORD) {
        return nullptr;
    }
    vbo_valid[attr] = false;
    return texcoord;
}

template <>
unsigned *mesh::get_attrib_data<unsigned>(int attr) {
    if (attr != MESH_ATTR_INDEX) {
        return nullptr;
    }
    vbo_valid[attr] = false;
    kdtree_valid = false;
    return index;
}

template <>
const Vector3 *mesh::get_attrib_data<Vector3>(int attr) const {
    switch (attr) {
        case MESH_ATTR_VERTEX:
            return vert;
        case MESH_ATTR_NORMAL:
            return norm;
        case MESH_ATTR_TANGENT:
            return tang;
        default:
            return nullptr;
    }
}

template <>
const Vector2 *mesh::get_attrib_data<Vector2>(int attr) const {
    return attr == MESH_ATTR_TEXCOORD ? texcoord : nullptr;
}

template <>
const unsigned *mesh::get_attrib_data<unsigned>(int attr) const {
    return attr == MESH_ATTR_INDEX ? index : nullptr;
}

int mesh::get_attrib_count(int attr) const {
    switch (attr) {
        case MESH_ATTR_VERTEX:
            return nvert;
        case MESH_ATTR_NORMAL:
            return nnorm;
        case MESH_ATTR_TANGENT:
            return ntang;
        case MESH_ATTR_TEXCOORD:
            return ntc;
        case MESH_ATTR_INDEX:
            return nindex;
        default:
            return 0;
    }
}

// Each position is stored with its triangle number i / 3. With nvert = 7, position 6 gets number
// 2, which calc_normals drops because ntri is 2.
void mesh::build_kdtree() {
    kdt.clear();
    for (int i = 0; i < nvert; i++) {
        kdt.insert(vert[i].x, vert[i].y, vert[i].z, i / 3);
    }
}

// Each corner's normal is the normalised sum of the raw face normals of every triangle that has a
// position within COINCIDENT_DIST of that corner, the corner's own triangle included. Triangles
// are read as consecutive position triples, and the index array is not consulted.
void mesh::calc_normals() {
    if (!kdtree_valid) {
        build_kdtree();
        kdtree_valid = true;
    }

    // Positions past the last whole triangle belong to no face: they are left alone.
    const int ntri = nvert / 3;
    const int ncorner = ntri * 3;
    std::vector<Vector3> face_norm;
    std::vector<std::vector<int>> corner_faces;
    try {
        face_norm.resize(ntri);
        corner_faces.resize(ncorner);
        for (int i = 0; i < ntri; i++) {
            const Vector3 &a = vert[i * 3];
            const Vector3 &b = vert[i * 3 + 1];
            const Vector3 &c = vert[i * 3 + 2];
            // Not normalised, so that larger triangles weigh more.
            face_norm[i] = cross_product(b - a, c - a);

            for (int j = i * 3; j < i * 3 + 3; j++) {
                kdtree_result<int, float> *res =
                    kdt.query_range(vert[j].x, vert[j].y, vert[j].z, COINCIDENT_DIST, false);
                // Null only when the query point could not be allocated; the normals are then left
                // as they were.
                if (!res) {
                    return;
                }
                // The loop is bounded by the count while next advances cur, so item_data is never
                // null inside it.
                for (int n = 0; n < res->size(); n++, res->next()) {
                    int tri = *res->item_data();
                    if (tri < ntri) {
                        corner_faces[j].push_back(tri);
                    }
                }
                delete res;
            }
        }
    } catch (const std::bad_alloc &) {
        // On allocation failure no normal is written.
        return;
    }

    // A mesh without a normal array of its own size gets one.
    if ((!norm || nnorm < nvert) &&
        !set_attrib_data(MESH_ATTR_NORMAL, static_cast<const Vector3 *>(nullptr), nvert)) {
        // If a new array cannot be made, the existing normals stay as they were.
        return;
    }
    // Like writing through the pointer: the buffer object is refilled at the next draw.
    vbo_valid[MESH_ATTR_NORMAL] = false;
    // Only whole-triangle corners are written, so normals past ncorner keep their old or zero
    // values.
    for (int i = 0; i < ncorner; i++) {
        Vector3 sum(0, 0, 0);
        for (int tri : corner_faces[i]) {
            sum += face_norm[tri];
        }
        sum.normalize();
        norm[i] = sum;
    }
}

void mesh::invert_winding() {
    if (index) {
        // Swaps the first and third index of each triangle, so (0, 1, 2) becomes (2, 1, 0); a
        // trailing partial triangle is untouched because i starts at 2.
        for (int i = 2; i < nindex; i += 3) {
            std::swap(index[i], index[i - 2]);
        }
        vbo_valid[MESH_ATTR_INDEX] = false;
    } else {
        // Checked in every build, before any swap: a per-vertex array of another length
        // than the positions would be read or written past its end.
        const struct {
            bool present;
            int count;
            const char *check;
        } arrays[] = {{norm != nullptr, nnorm, "nvert == nnorm"},
                      {tang != nullptr, ntang, "nvert == ntang"},
                      {texcoord != nullptr, ntc, "nvert == ntc"}};
        for (const auto &a : arrays) {
            if (a.present && a.count != nvert) {
                log_error("invert_winding refused: %s fails (%d against %d)\n", a.check, nvert,
                          a.count);
                return;
            }
        }
        // Every per-vertex array gets the same swap, which keeps each position matched with its
        // normal, tangent and texture coordinate.
        for (int i = 2; i < nvert; i += 3) {
            std::swap(vert[i], vert[i - 2]);
            swap_corners(norm, i);
            swap_corners(tang, i);
            swap_corners(texcoord, i);
        }
        for (int attr = MESH_ATTR_VERTEX; attr <= MESH_ATTR_TEXCOORD; attr++) {
            vbo_valid[attr] = false;
        }
    }
    drop_dlist();
}

void mesh::flip_normals() {
    if (norm) {
        // Bounded by both counts, so only entries present in both arrays are flipped.
        int count = std::min(nvert, nnorm);
        for (int i = 0; i < count; i++) {
            norm[i] = -norm[i];
        }
    }
    vbo_valid[MESH_ATTR_NORMAL] = false;
    drop_dlist();
}

void mesh::transform(const Matrix4x4 &m) {
    for (int i = 0; i < nvert; i++) {
        vert[i].transform(m);
    }
    vbo_valid[MESH_ATTR_VERTEX] = false;
    bounds_valid = false;
    // The tree holds the old positions; smooth normals built from it would find no corners.
    kdtree_valid = false;

    if (norm || tang) {
        // The inverse transpose keeps normals perpendicular to the surface under non-uniform
        // scaling; tangents receive the same matrix.
        Matrix4x4 n = m.inverse().transposed();
        // Each loop also tests its pointer, because one of the two arrays may be absent.
        for (int i = 0; i < nnorm && norm; i++) {
            norm[i].transform(n);
        }
        for (int i = 0; i < ntang && tang; i++) {
            tang[i].transform(n);
        }
        if (norm) {
            vbo_valid[MESH_ATTR_NORMAL] = false;
        }
        if (tang) {
            vbo_valid[MESH_ATTR_TANGENT] = false;
        }
    }
    drop_dlist();
}

// Bounds are computed lazily and cached until a change to the positions marks them stale.
Vector3 mesh::get_centroid() {
    if (!bounds_valid) {
        calc_bounds();
    }
    return centroid;
}

Vector3 mesh::get_min() {
    if (!bounds_valid) {
        calc_bounds();
    }
    return bmin;
}

Vector3 mesh::get_max() {
    if (!bounds_valid) {
        calc_bounds();
    }
    return bmax;
}

void mesh::calc_bounds() {
    // Set before the empty case, so an empty mesh is not scanned again on every call.
    bounds_valid = true;
    centroid = Vector3(0, 0, 0);
    if (nvert <= 0) {
        // Nothing to divide by: an empty mesh has zero bounds.
        bmin = bmax = centroid;
        return;
    }
    // Starting at the opposite extremes lets the first position set both bounds.
    bmin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    bmax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int i = 0; i < nvert; i++) {
        centroid += vert[i];
        for (int axis = 0; axis < 3; axis++) {
            bmin[axis] = std::min(bmin[axis], vert[i][axis]);
            bmax[axis] = std::max(bmax[axis], vert[i][axis]);
        }
    }
    // The mean of all positions, not the centre of the box: (0,0,0), (0,0,0), (3,0,0) give a
    // centroid of (1,0,0), while the box centre is (1.5,0,0).
    centroid /= (float)nvert;
}

}  // namespace morva
