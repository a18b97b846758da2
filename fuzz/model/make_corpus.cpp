// Writes the model fuzz corpus: small OBJ, MTL and binary model files covering every
// statement, index form and section, built here so that no model file comes from
// anywhere else. Usage: model_corpus <directory>
#include <cstdio>
#include <string>

#include "tests/morva_model/ms3d_builder.h"

namespace {

// Returns false if the file cannot be opened, if fewer bytes than given were written, or if
// closing fails; the write result is kept before fclose so the stream is closed even after a short
// write.
bool write_file(const std::string &dir, const char *name, const std::string &bytes) {
    std::string path = dir + "/" + name;
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    return fclose(fp) == 0 && ok;
}

// Relative negative indices, statements in upper case, a usemtl with no name, a vt with one
// coordinate, and a last face whose bare index 9 lies beyond the four vertices.
const char QUAD_OBJ[] =
    "# a textured quad\n"
    "mtllib quad.mtl\n"
    "o quad\n"
    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5\n"
    "vn 0 0 1\n"
    "usemtl quad\n"
    "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
    "g side\ns 1\n"
    "O Second\nUSEMTL\n"
    "f -4//1 -3//1 -2//1 -1 9\n";

// Indices at their edges: zero, out of range, negative, past the int range, too few or four-part
// fields, letters, a CRLF line, and a final face with no newline.
const char INDEX_OBJ[] =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
    "f 0 1 2\nf 1 2 4\nf -1 -2 -3\nf 1/-9/7 2//2147483648 3/1/-2147483648\n"
    "f 99999999999 1 2\nf 1 2\nf a b c\nf 1/2/3/4 2// 3/\n"
    "v 0 0 1\r\n"
    "vt 1x 2y\nvn nan inf 0x1\n"
    "f 1 2 4";

// A Kd before any newmtl, short colour lists, a map with an option, a newmtl with no name, and a d
// with no value.
const char QUAD_MTL[] =
    "Kd 0.9\n"
    "newmtl quad\n"
    "Ka 0.1 0.2 0.3\nKd 0.2 0.4\nKs 1\nNs 300\nNi 1.5\nd 0.5\nTr 0.25\n"
    "map_Kd -s 2 2 2 quad.png\nmap_Ks s.png\nmap_Ns n.png\nmap_d d.png\nrefl r.png\n"
    "bump b.png\n"
    "newmtl\nnewmtl last\nd\n";

// Triangles and a group refer to vertex indices 2 and 65535 while only two vertices exist, and one
// triangle repeats a vertex.
std::string bad_indices_bin() {
    const float s[3] = {0, 1, 1}, t[3] = {0, 0, 1};
    ms3d_builder b;
    b.header()
        .u16(2)
        .vertex(0, 0, 0)
        .vertex(1, 0, 0)
        .u16(2)
        .triangle(0, 1, 2, s, t)
        .triangle(0, 1, 1, s, t)
        .u16(2)
        .group("bad", {0, 1, 2, 65535}, 3)
        .group(std::string(32, 'g'), {1}, -1)
        .u16(1)
        .material(std::string(32, 'm'), Vector4(1, 0, 0, 1), 0, std::string(128, 't'));
    return b.bytes;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::string small = small_ms3d();
    // The && chain stops at the first failed write, leaving later files unwritten and the exit
    // code 1; cut.bin holds only the first half of small.bin's bytes.
    bool ok =
        write_file(dir, "quad.obj", QUAD_OBJ) && write_file(dir, "index.obj", INDEX_OBJ) &&
        write_file(dir, "long_line.obj",
                   "v 0 0 0\nv 1 0 0\nv 0 1 0" + std::string(600, ' ') + "9\nf 1 2 3\n") &&
        write_file(dir, "quad.mtl", QUAD_MTL) && write_file(dir, "small.bin", small) &&
        write_file(dir, "cut.bin", small.substr(0, small.size() / 2)) &&
        write_file(dir, "bad_indices.bin", bad_indices_bin()) &&
        write_file(dir, "huge_counts.bin", ms3d_builder().header().u16(0xffff).bytes) &&
        write_file(dir, "empty.bin", ms3d_builder().header().u16(0).u16(0).u16(0).u16(0).bytes);
    return ok ? 0 : 1;
}
