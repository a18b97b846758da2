// The loaders' library-wide state, apart from the loaders so that the library's shut-down
// can empty the maps without pulling in the scene.
#include "morva/src/model/model.h"

namespace morva {

std::map<std::string, material> obj_materials;
int obj_name_counter = 0;
std::map<std::string, material> ms3d_materials;

void clear_model_materials() {
    obj_materials.clear();
    ms3d_materials.clear();
}

}  // namespace morva
