// Feeds arbitrary bytes to the three model readers: the OBJ reader into a scene, the MTL
// reader, and the binary read step with the object maker for every group. No GL is touched:
// the search path is empty, so no library or texture named by the input is ever found.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "morva/src/model/model.h"
#include "morva/src/scene/robject.h"
#include "morva/src/scene/scene.h"

namespace {

// A fresh stream over the input for each reader.
FILE *open_input(const uint8_t *data, size_t size) {
    return fmemopen(const_cast<uint8_t *>(data), size, "rb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    if (FILE *fp = open_input(data, size)) {
        morva::scene world;
        world.load_obj(fp);
        fclose(fp);
        // usemtl names enter the map; keep runs from growing it without end.
        morva::obj_materials.clear();
    }
    if (FILE *fp = open_input(data, size)) {
        std::vector<morva::obj_mat> mats;
        morva::read_mtl(fp, &mats);
        fclose(fp);
    }
    if (FILE *fp = open_input(data, size)) {
        morva::ms3d_file file;
        if (morva::ms3d_read_file(fp, &file)) {
            for (const morva::ms3d_group &group : file.groups) {
                delete morva::ms3d_make_object(file, group);
            }
        }
        fclose(fp);
    }
    return 0;
}
