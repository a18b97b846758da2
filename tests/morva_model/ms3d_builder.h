// Builds binary model files byte by byte for the model tests and the fuzz corpus, so that
// no model file comes from anywhere else.
#ifndef TESTS_MORVA_MODEL_MS3D_BUILDER_H_
#define TESTS_MORVA_MODEL_MS3D_BUILDER_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "math/vector.h"

// Writes binary model files field by field, little-endian, as the format lays them out.
class ms3d_builder {
public:
    std::string bytes;

    ms3d_builder &header(const char *id = "MS3D000000", int32_t version = 4) {
        bytes.append(id, 10);
        i32(version);
        return *this;
    }
    ms3d_builder &u8(uint8_t v) {
        bytes.push_back(char(v));
        return *this;
    }
    ms3d_builder &u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    ms3d_builder &i32(int32_t v) {
        uint32_t u = uint32_t(v);
        return u16(uint16_t(u)).u16(uint16_t(u >> 16));
    }
    ms3d_builder &f32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        return i32(int32_t(bits));
    }
    // A text field of exactly `size` bytes, zero-padded (no terminator when it is full).
    ms3d_builder &text(const std::string &s, size_t size) {
        std::string field = s.substr(0, size);
        field.resize(size, '\0');
        bytes += field;
        return *this;
    }

    ms3d_builder &vertex(float x, float y, float z) {
        return u8(0).f32(x).f32(y).f32(z).u8(0xff).u8(0);
    }
    // One triangle; corner c has normal (c, 0, 1) scaled by n and texture (s[c], t[c]).
    ms3d_builder &triangle(uint16_t a, uint16_t b, uint16_t c, const float s[3], const float t[3],
                           float n = 1.0f) {
        u16(0).u16(a).u16(b).u16(c);
        for (int corner = 0; corner < 3; ++corner) {
            f32(float(corner) * n).f32(0).f32(n);
        }
        for (int i = 0; i < 3; ++i) {
            f32(s[i]);
        }
        for (int i = 0; i < 3; ++i) {
            f32(t[i]);
        }
        return u8(1).u8(0);
    }
    ms3d_builder &group(const std::string &name, const std::vector<uint16_t> &triangles,
                        int8_t material) {
        u8(0).text(name, 32).u16(uint16_t(triangles.size()));
        for (uint16_t t : triangles) {
            u16(t);
        }
        return u8(uint8_t(material));
    }
    ms3d_builder &material(const std::string &name, const Vector4 &diffuse, float transparency,
                           const std::string &texture, float shininess = 200.0f) {
        text(name, 32);
        const Vector4 colours[4] = {Vector4(0.1f, 0.2f, 0.3f, 1), diffuse,
                                    Vector4(0.7f, 0.8f, 0.9f, 1),
                                    Vector4(0.01f, 0.02f, 0.03f, 0.5f)};
        for (const Vector4 &c : colours) {
            f32(c.x).f32(c.y).f32(c.z).f32(c.w);
        }
        f32(shininess).f32(transparency).u8(0);
        return text(texture, 128).text("", 128);
    }
};

// A small valid file: a quad of two triangles over four vertices in one group with material
// 0 ("skin", textured), plus a second, empty group without a material.
inline std::string small_ms3d(const std::string &texture = "skin.png", float transparency = 0.25f,
                              const Vector4 &diffuse = Vector4(1, 1, 1, 1)) {
    const float s0[3] = {0, 1, 1}, t0[3] = {0, 0, 1};
    const float s1[3] = {0, 1, 0}, t1[3] = {0, 1, 1};
    ms3d_builder b;
    b.header()
        .u16(4)
        .vertex(-1, -1, 0)
        .vertex(1, -1, 0)
        .vertex(1, 1, 0)
        .vertex(-1, 1, 0)
        .u16(2)
        .triangle(0, 1, 2, s0, t0)
        .triangle(0, 2, 3, s1, t1, 2.0f)
        .u16(2)
        .group("quad", {0, 1}, 0)
        .group("empty", {}, -1)
        .u16(1)
        .material("skin", diffuse, transparency, texture);
    return b.bytes;
}

#endif  // TESTS_MORVA_MODEL_MS3D_BUILDER_H_
