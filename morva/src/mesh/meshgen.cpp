// Parametric surface generators.
#include "morva/src/mesh/meshgen.h"

#include <climits>
#include <cmath>

namespace morva {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double PI = 3.141592653589793;

// Half the distance between the two probes of each partial difference.
constexpr double PROBE = 0.01;

typedef Vector2 (*texgen_func)(float u, float v, const Vector3 &pos);

// Maps x and z from -1..1 to 0..1, so x = -1 gives 0 and x = 1 gives 1.
Vector2 texgen_xz(float, float, const Vector3 &pos) {
    return Vector2(pos.x * 0.5f + 0.5f, pos.z * 0.5f + 0.5f);
}

Vector2 texgen_xy(float, float, const Vector3 &pos) {
    return Vector2(pos.x * 0.5f + 0.5f, pos.y * 0.5f + 0.5f);
}

Vector2 texgen_uv(float u, float v, const Vector3 &) {
    return Vector2(u, v);
}

// Indexed by the TEXGEN_ values, so its order must match them; gen_surface checks the range before
// indexing.
const texgen_func texgen_table[] = {texgen_xz, texgen_xy, texgen_uv};

// Takes doubles so that u ± PROBE is formed in double and narrowed to float only once; the height
// is evaluated at the probed point itself.
Vector3 probe(gen_shape_func shape, gen_height_func height, void *cls, double u, double v) {
    float pu = (float)u;
    float pv = (float)v;
    return shape(pu, pv, height(pu, pv, cls));
}

// Where the u-difference vanishes (the pole row of a sphere) its direction is undefined;
// the horizontal direction across the v-difference is the u direction of a revolution.
Vector3 surface_tangent(const Vector3 &du, const Vector3 &dv) {
    if (du.length_sq() > 0) {
        return du.normalized();
    }
    Vector3 across = cross_product(Vector3(0, 1, 0), dv);
    // Falls back to +x when dv is vertical or zero too, so a zero vector is never normalized.
    return across.length_sq() > 0 ? across.normalized() : Vector3(1, 0, 0);
}

// u = 0 gives (0, v - 0.5, h), and u = 0.25 gives (h, v - 0.5, 0): u from 0 to 1 makes one full
// turn.
Vector3 revol_shape(float u, float v, float h) {
    double a = TWO_PI * u;
    return Vector3((float)(std::sin(a) * h), v - 0.5f, (float)(std::cos(a) * h));
}

Vector3 heightfield_shape(float u, float v, float h) {
    return Vector3(2.0f * u - 1.0f, h, (0.5f - v) * 2.0f);
}

// The ring radius before normalizing: 0 at v = 0 and v = 1, and 1 at v = 0.5.
float sphere_height(float, float v, void *) {
    return (float)std::fabs(std::sin(PI * v));
}

// Normalizing puts every point on the unit sphere; at v = 0 the height is 0, giving the pole (0,
// -1, 0).
Vector3 sphere_shape(float u, float v, float h) {
    double a = TWO_PI * u;
    return Vector3((float)(h * std::sin(a)), (v - 0.5f) * 2.0f, (float)(h * std::cos(a)))
        .normalized();
}

// cls points at the width: gen_cylinder passes &rad, so rad = 2 gives radius 1.
float cylinder_radius(float, float, void *cls) {
    return *static_cast<float *>(cls) * 0.5f;
}

float plane_height(float, float, void *) {
    return 0.0f;
}

}  // namespace

bool gen_surface(mesh *m, int usub, int vsub, float urange, float vrange, gen_height_func height,
                 void *cls, gen_shape_func shape, int texgen) {
    if (!m || !height || !shape) {
        return false;
    }
    // A grid without cells, an unknown generator or a count beyond int would index out of
    // bounds instead of drawing nothing.
    if (usub < 1 || vsub < 1 || texgen < TEXGEN_XZ || texgen > TEXGEN_UV) {
        return false;
    }
    // Multiplied in long long so the check sees the true count: usub = vsub = 50000 gives about
    // 2.5 billion vertices, past INT_MAX, and returns false.
    long long nv_wide = (long long)(usub + 1LL) * (vsub + 1LL);
    // Two triangles of three indices per cell: usub = 2, vsub = 3 gives 36 indices for 12
    // vertices.
    long long ni_wide = 6LL * usub * vsub;
    if (nv_wide > INT_MAX || ni_wide > INT_MAX) {
        return false;
    }
    const int nv = (int)nv_wide;
    const int ni = (int)ni_wide;

    // Every array gets its count before anything is written; the loops below write exactly nv
    // per-vertex elements and ni indices.
    if (!m->set_attrib_data(MESH_ATTR_VERTEX, static_cast<const Vector3 *>(nullptr), nv) ||
        !m->set_attrib_data(MESH_ATTR_NORMAL, static_cast<const Vector3 *>(nullptr), nv) ||
        !m->set_attrib_data(MESH_ATTR_TANGENT, static_cast<const Vector3 *>(nullptr), nv) ||
        !m->set_attrib_data(MESH_ATTR_TEXCOORD, static_cast<const Vector2 *>(nullptr), nv) ||
        !m->set_attrib_data(MESH_ATTR_INDEX, static_cast<const unsigned *>(nullptr), ni)) {
        return false;
    }

    Vector3 *vert = m->get_attrib_data<Vector3>(MESH_ATTR_VERTEX);
    Vector3 *norm = m->get_attrib_data<Vector3>(MESH_ATTR_NORMAL);
    Vector3 *tang = m->get_attrib_data<Vector3>(MESH_ATTR_TANGENT);
    Vector2 *texcoord = m->get_attrib_data<Vector2>(MESH_ATTR_TEXCOORD);
    unsigned *index = m->get_attrib_data<unsigned>(MESH_ATTR_INDEX);
    texgen_func gen_texcoord = texgen_table[texgen];

    // Column i is the outer loop, so each write lands at i * (vsub + 1) + j; i = usub gives u =
    // urange.
    for (int i = 0; i <= usub; i++) {
        float u = i * urange / usub;
        for (int j = 0; j <= vsub; j++) {
            float v = j * vrange / vsub;

            // Central differences: each one spans 2 * PROBE in one parameter, while the position
            // itself uses the unprobed values.
            Vector3 pos = shape(u, v, height(u, v, cls));
            Vector3 pa = probe(shape, height, cls, u - PROBE, v);
            Vector3 pb = probe(shape, height, cls, u + PROBE, v);
            Vector3 du = pb - pa;
            Vector3 pc = probe(shape, height, cls, u, v - PROBE);
            Vector3 pd = probe(shape, height, cls, u, v + PROBE);
            // For the plane, du runs along +x and dv along -z, so cross(du, dv) is +y, the upward
            // normal.
            Vector3 dv = pd - pc;

            *vert++ = pos;
            *norm++ = cross_product(du, dv).normalized();
            *tang++ = surface_tangent(du, dv);
            *texcoord++ = gen_texcoord(u, v, pos);
        }
    }

    const unsigned n = vsub + 1;
    for (int i = 0; i < usub; i++) {
        for (int j = 0; j < vsub; j++) {
            // n is one column's vertex count, so k + n is the same row in the next column; with
            // vsub = 3, cell (0, 0) gives triangles (0, 4, 5) and (0, 5, 1).
            unsigned k = i * n + j;
            *index++ = k;
            *index++ = k + n;
            *index++ = k + n + 1;
            *index++ = k;
            *index++ = k + n + 1;
            *index++ = k + 1;
        }
    }
    return true;
}

bool gen_revol(mesh *m, int usub, int vsub, float urange, float vrange, gen_height_func radius,
               void *cls, int texgen) {
    return gen_surface(m, usub, vsub, urange, vrange, radius, cls, revol_shape, texgen);
}

bool gen_heightfield(mesh *m, int usub, int vsub, gen_height_func height, void *cls, int texgen) {
    return gen_surface(m, usub, vsub, 1, 1, height, cls, heightfield_shape, texgen);
}

bool gen_sphere(mesh *m, float rad, int usub, int vsub, float urange, float vrange, int texgen) {
    if (!gen_surface(m, usub, vsub, urange, vrange, sphere_height, &rad, sphere_shape, texgen)) {
        return false;
    }
    // The grid lies on the unit sphere: its points are the outward normals.
    Vector3 *vert = m->get_attrib_data<Vector3>(MESH_ATTR_VERTEX);
    Vector3 *norm = m->get_attrib_data<Vector3>(MESH_ATTR_NORMAL);
    int count = m->get_attrib_count(MESH_ATTR_VERTEX);
    for (int i = 0; i < count; i++) {
        // The normal is taken before scaling, while the point still has unit length.
        norm[i] = vert[i].normalized();
        vert[i] = vert[i] * rad;
    }
    return true;
}

bool gen_cylinder(mesh *m, float rad, int usub, int vsub, float urange, int texgen) {
    return gen_revol(m, usub, vsub, urange, 1, cylinder_radius, &rad, texgen);
}

bool gen_plane(mesh *m, int usub, int vsub, int texgen) {
    return gen_heightfield(m, usub, vsub, plane_height, nullptr, texgen);
}

}  // namespace morva
