/*
 * Reads a binary model file into an ms3d_file: the header, then counted vertex, triangle, group
 * and material sections in file order. Each record is read whole into a byte buffer and decoded by
 * field_reader, which takes fields in sequence as little-endian values. ms3d_read_file chains the
 * section readers with &&, so the first short read or header mismatch stops the load. A section
 * that fails is left empty, and the read is logged as failed.
 */
#include "morva/src/model/ms3d_read.h"

#include <cstring>

#include "morva/src/base/log.h"

namespace morva {

// One byte longer than MS3D_ID_SIZE for the string's terminating zero; only the first MS3D_ID_SIZE
// bytes are compared.
const char MS3D_ID[MS3D_ID_SIZE + 1] = "MS3D000000";

namespace {

// A flags byte, the name field and a two-byte triangle count, in the order read_group decodes
// them.
constexpr int GROUP_HEAD_SIZE = 1 + MS3D_NAME_SIZE + 2;

// Reads exactly size bytes. A short read is a failure whether the file ended or the read
// failed; the two are told apart in the log.
bool read_bytes(FILE *in, void *buf, size_t size) {
    // A request for zero bytes succeeds without calling fread.
    if (size == 0 || fread(buf, 1, size, in) == size) {
        return true;
    }
    if (ferror(in)) {
        log_error("load_ms3d: read error\n");
    } else {
        log_error("load_ms3d: premature end of file encountered\n");
    }
    return false;
}

// Little-endian fields from a record read into memory.
class field_reader {
public:
    explicit field_reader(const uint8_t *bytes) : pos(bytes) {}

    uint8_t u8() { return *pos++; }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() {
        // Low byte first: the bytes 0x34, 0x12 give 0x1234.
        uint16_t value = uint16_t(pos[0] | (pos[1] << 8));
        pos += 2;
        return value;
    }
    float f32() {
        uint32_t bits = uint32_t(pos[0]) | uint32_t(pos[1]) << 8 | uint32_t(pos[2]) << 16 |
                        uint32_t(pos[3]) << 24;
        pos += 4;
        float value;
        // memcpy moves the assembled bits into the float without reading the integer through a
        // float pointer.
        memcpy(&value, &bits, sizeof value);
        return value;
    }
    void f32s(float *out, int count) {
        for (int i = 0; i < count; ++i) {
            out[i] = f32();
        }
    }
    // A text field of `size` bytes, used up to its first zero byte and never past its end.
    std::string name(int size) {
        const char *text = reinterpret_cast<const char *>(pos);
        pos += size;
        // strnlen stops at size, so a field with no zero byte keeps all size bytes.
        return std::string(text, strnlen(text, size_t(size)));
    }

private:
    const uint8_t *pos;
};

// Counts are two-byte values, so a section holds at most 65535 records.
bool read_count(FILE *in, int *count) {
    uint8_t bytes[2];
    if (!read_bytes(in, bytes, sizeof bytes)) {
        return false;
    }
    *count = field_reader(bytes).u16();
    return true;
}

// Reads a counted section one record at a time, so a count the file does not back with data
// fails at the first missing record instead of after a large allocation.
template <typename Record, int SIZE>
bool read_section(FILE *in, std::vector<Record> *out, void (*decode)(field_reader *, Record *)) {
    int count;
    if (!read_count(in, &count)) {
        return false;
    }
    // Cleared first so that earlier contents never mix with this file's records.
    out->clear();
    uint8_t bytes[SIZE];
    for (int i = 0; i < count; ++i) {
        if (!read_bytes(in, bytes, SIZE)) {
            // A partly read section is discarded rather than kept short.
            out->clear();
            return false;
        }
        field_reader fields(bytes);
        Record record;
        decode(&fields, &record);
        out->push_back(record);
    }
    return true;
}

void decode_vertex(field_reader *in, ms3d_vertex *v) {
    v->flags = in->u8();
    in->f32s(v->pos, 3);
    v->bone = in->i8();
    v->ref_count = in->u8();
}

void decode_triangle(field_reader *in, ms3d_triangle *t) {
    t->flags = in->u16();
    for (uint16_t &vertex : t->vertex) {
        vertex = in->u16();
    }
    for (float *normal : t->normal) {
        in->f32s(normal, 3);
    }
    in->f32s(t->s, 3);
    in->f32s(t->t, 3);
    t->smoothing_group = in->u8();
    t->group = in->u8();
}

void decode_material(field_reader *in, ms3d_material *m) {
    m->name = in->name(MS3D_NAME_SIZE);
    in->f32s(m->ambient, 4);
    in->f32s(m->diffuse, 4);
    in->f32s(m->specular, 4);
    in->f32s(m->emissive, 4);
    m->shininess = in->f32();
    m->transparency = in->f32();
    m->mode = in->u8();
    m->texture = in->name(MS3D_TEXTURE_NAME_SIZE);
    m->alphamap = in->name(MS3D_TEXTURE_NAME_SIZE);
}

// Groups are variable-length, so they are read as a fixed head followed by a list sized from it,
// not through read_section.
bool read_group(FILE *in, ms3d_group *group) {
    uint8_t head[GROUP_HEAD_SIZE];
    if (!read_bytes(in, head, sizeof head)) {
        return false;
    }
    field_reader fields(head);
    group->flags = fields.u8();
    group->name = fields.name(MS3D_NAME_SIZE);
    int count = fields.u16();
    // Two bytes per triangle index plus one trailing byte for the material: a count of 3 reads 7
    // bytes.
    std::vector<uint8_t> bytes(size_t(count) * 2 + 1);
    if (!read_bytes(in, bytes.data(), bytes.size())) {
        return false;
    }
    field_reader list(bytes.data());
    group->triangles.resize(size_t(count));
    for (uint16_t &triangle : group->triangles) {
        triangle = list.u16();
    }
    // Read as signed: the loader treats a negative value as no material.
    group->material = list.i8();
    return true;
}

}  // namespace

// A file that does not start with the identifier returns false, so scene::load moves on to the
// next reader.
bool ms3d_read_header(FILE *in, ms3d_file *file) {
    if (!read_bytes(in, file->header, MS3D_HEADER_SIZE)) {
        return false;
    }
    return memcmp(file->header, MS3D_ID, MS3D_ID_SIZE) == 0;
}

bool ms3d_read_vertices(FILE *in, ms3d_file *file) {
    return read_section<ms3d_vertex, MS3D_VERTEX_SIZE>(in, &file->vertices, decode_vertex);
}

bool ms3d_read_triangles(FILE *in, ms3d_file *file) {
    return read_section<ms3d_triangle, MS3D_TRIANGLE_SIZE>(in, &file->triangles, decode_triangle);
}

bool ms3d_read_groups(FILE *in, ms3d_file *file) {
    int count;
    if (!read_count(in, &count)) {
        return false;
    }
    file->groups.clear();
    for (int i = 0; i < count; ++i) {
        ms3d_group group;
        if (!read_group(in, &group)) {
            file->groups.clear();
            return false;
        }
        file->groups.push_back(std::move(group));
    }
    return true;
}

bool ms3d_read_materials(FILE *in, ms3d_file *file) {
    return read_section<ms3d_material, MS3D_MATERIAL_SIZE>(in, &file->materials, decode_material);
}

// Each reader continues from where the previous one stopped, so this order must match the file's
// section order.
bool ms3d_read_file(FILE *in, ms3d_file *file) {
    return ms3d_read_header(in, file) && ms3d_read_vertices(in, file) &&
           ms3d_read_triangles(in, file) && ms3d_read_groups(in, file) &&
           ms3d_read_materials(in, file);
}

}  // namespace morva
