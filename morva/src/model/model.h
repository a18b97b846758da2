// The model loaders' shared state and object makers. scene::load (ms3d_load.cpp) finds a
// model file and tries the readers in turn: the binary reader, two reserved slots, the OBJ
// reader (obj_load.cpp). Each reader makes one robject per object or group and adds it to
// the scene, which owns it.
//
// The two material maps live for the library's life and hand out copies: an object keeps
// its own material, and a later file's material of the same name replaces the map entry
// only. The materials point at textures of the texture cache, so the library's shut-down
// empties both maps with clear_model_materials. GL thread only.
#ifndef MORVA_MODEL_MODEL_H_
#define MORVA_MODEL_MODEL_H_

#include <map>
#include <string>

#include "morva/src/model/ms3d_read.h"
#include "morva/src/model/obj_read.h"
#include "morva/src/scene/material.h"

namespace morva {

class robject;

// The colour of a material that a file does not describe.
inline const Vector4 MODEL_DEFAULT_COLOUR(0.5f, 0.5f, 0.5f, 1.0f);

// Materials of every MTL library read, by name.
extern std::map<std::string, material> obj_materials;
// Numbers the default object names; advances at the start of every OBJ load.
extern int obj_name_counter;
// Materials of every binary model read, by name.
extern std::map<std::string, material> ms3d_materials;

// The current object's faces as one triangle mesh, or null when it has no face whose
// positions all exist (faces with a bad position index are skipped with one warning; bad
// normal and texture indices read element 0 of their list).
robject *obj_make_object(obj_data &data);

// The group's triangles as one mesh; triangles with an index outside their table are skipped
// with one warning per group. The material is left to the caller.
robject *ms3d_make_object(const ms3d_file &file, const ms3d_group &group);

// Empties both material maps (the library's shut-down).
void clear_model_materials();

}  // namespace morva

#endif  // MORVA_MODEL_MODEL_H_
