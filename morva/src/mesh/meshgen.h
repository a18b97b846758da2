// Parametric surface generators: a grid over (u, v) that fills every array of a mesh, and
// the surfaces built on it.
//
// Vertex i * (vsub + 1) + j is the grid point of column i (along u) and row j (along v).
// The first and last columns are both present even where they meet on a closed surface,
// so that texture coordinates can run over the whole range.
#ifndef MORVA_MESH_MESHGEN_H_
#define MORVA_MESH_MESHGEN_H_

#include "math/vector.h"
#include "morva/src/mesh/mesh.h"

namespace morva {

// Texture-coordinate generators, by index.
enum {
    TEXGEN_XZ = 0,  // (x / 2 + 1/2, z / 2 + 1/2) of the position
    TEXGEN_XY = 1,  // (x / 2 + 1/2, y / 2 + 1/2) of the position
    TEXGEN_UV = 2   // (u, v)
};

// The height (or radius) of the surface at (u, v); cls is the caller's, passed through.
// It is also probed 0.01 beyond the parameter ranges on both sides.
typedef float (*gen_height_func)(float u, float v, void *cls);
// Maps a parameter pair and the height found there to a position.
typedef Vector3 (*gen_shape_func)(float u, float v, float h);

// All return false for a null mesh or height function, fewer than one cell along u or v,
// an unknown texture-coordinate generator, or an array the mesh cannot allocate.
bool gen_surface(mesh *m, int usub, int vsub, float urange, float vrange, gen_height_func height,
                 void *cls, gen_shape_func shape, int texgen);
// Around the y axis from y = -0.5 (v = 0) to 0.5 (v = 1); u = 0 lies on the +z side.
bool gen_revol(mesh *m, int usub, int vsub, float urange, float vrange, gen_height_func radius,
               void *cls, int texgen);
// Over the square x from -1 to 1 (u from 0 to 1), z from 1 to -1 (v from 0 to 1), height on +y.
bool gen_heightfield(mesh *m, int usub, int vsub, gen_height_func height, void *cls, int texgen);
// From the pole at (0, -rad, 0) (v = 0) upwards, outward normals.
bool gen_sphere(mesh *m, float rad, int usub, int vsub, float urange, float vrange, int texgen);
// An open tube of radius rad / 2 (rad is its width) from y = -0.5 to 0.5.
bool gen_cylinder(mesh *m, float rad, int usub, int vsub, float urange, int texgen);
// The square from -1 to 1 in x and z at y = 0, facing up.
bool gen_plane(mesh *m, int usub, int vsub, int texgen);

}  // namespace morva

#endif  // MORVA_MESH_MESHGEN_H_
