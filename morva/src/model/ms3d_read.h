// Reading a binary model file into memory, without GL: the header, then the vertex,
// triangle, group and material sections, each decoded field by field from little-endian
// bytes (never by casting a struct over them). Joints and animation after the materials are
// not read. Indices between the sections are left for the object maker to check.
//
// Every read must deliver all its bytes; a short read fails the whole file with the
// "premature end" line (or a read-error line), and whatever was read is freed by the
// ms3d_file's own vectors.
#ifndef MORVA_MODEL_MS3D_READ_H_
#define MORVA_MODEL_MS3D_READ_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace morva {

// Record sizes in the file.
constexpr int MS3D_HEADER_SIZE = 14;
constexpr int MS3D_ID_SIZE = 10;
constexpr int MS3D_VERTEX_SIZE = 15;
constexpr int MS3D_TRIANGLE_SIZE = 70;
constexpr int MS3D_MATERIAL_SIZE = 361;
constexpr int MS3D_NAME_SIZE = 32;
constexpr int MS3D_TEXTURE_NAME_SIZE = 128;

extern const char MS3D_ID[MS3D_ID_SIZE + 1];

struct ms3d_vertex {
    uint8_t flags;
    float pos[3];
    int8_t bone;
    uint8_t ref_count;
};

struct ms3d_triangle {
    uint16_t flags;
    uint16_t vertex[3];
    float normal[3][3];  // one per corner
    float s[3];
    float t[3];
    uint8_t smoothing_group;
    uint8_t group;
};

// Names are cut at their first zero byte or at the end of their field, whichever comes
// first.
struct ms3d_group {
    uint8_t flags;
    std::string name;
    std::vector<uint16_t> triangles;
    int8_t material;  // -1: no material
};

struct ms3d_material {
    std::string name;
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emissive[4];
    float shininess;
    float transparency;
    uint8_t mode;
    std::string texture;
    std::string alphamap;
};

struct ms3d_file {
    char header[MS3D_HEADER_SIZE];
    std::vector<ms3d_vertex> vertices;
    std::vector<ms3d_triangle> triangles;
    std::vector<ms3d_group> groups;
    std::vector<ms3d_material> materials;
};

// False without a message when the file does not begin with MS3D_ID.
bool ms3d_read_header(FILE *in, ms3d_file *file);
bool ms3d_read_vertices(FILE *in, ms3d_file *file);
bool ms3d_read_triangles(FILE *in, ms3d_file *file);
bool ms3d_read_groups(FILE *in, ms3d_file *file);
bool ms3d_read_materials(FILE *in, ms3d_file *file);

// Every section above in order; false at the first failure.
bool ms3d_read_file(FILE *in, ms3d_file *file);

}  // namespace morva

#endif  // MORVA_MODEL_MS3D_READ_H_
