// The scene: what it holds and owns, and the passes of a frame.
#include "morva/src/scene/scene.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "morva/src/base/log.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/uniform.h"
#include "morva/src/scene/camera.h"
#include "morva/src/scene/light.h"
#include "morva/src/scene/particle_system.h"
#include "morva/src/scene/robject.h"

namespace morva {

namespace {

// Objects without a name are all filed under this key in object_index, so each unnamed object
// added replaces the previous one in the index while all of them stay in objects.
const char *const UNNAMED = "<unnamed>";

// Room for one more element, grown geometrically, so that the push_back that stores an
// element cannot throw after the bookkeeping beside it is done.
template <typename T>
void make_room(std::vector<T> &list) {
    // Grows only when the vector is full. An empty vector reserves 8. A vector holding 8 of 8
    // reserves 16.
    if (list.size() == list.capacity()) {
        list.reserve(list.empty() ? 8 : list.size() * 2);
    }
}

// Appends item and records it as owned; on an allocation failure nothing is stored.
template <typename T>
bool add_owned(std::vector<T *> &list, T *item, std::map<const void *, bool> &ownership) {
    // The ownership map's insertion can throw too, and it sits inside the try, so a failure
    // returns false before the list changes.
    try {
        make_room(list);
        ownership[item] = true;
    } catch (...) {
        return false;
    }
    // make_room has already left spare capacity, so this push_back does not reallocate.
    list.push_back(item);
    return true;
}

// The first element whose name is set and equal to name.
template <typename T>
T *find_named(const std::vector<T *> &list, const char *name) {
    // Walks the list in order, so the earliest match wins. Items whose name is null never match.
    for (T *item : list) {
        const char *item_name = item->get_name();
        if (item_name && strcmp(item_name, name) == 0) {
            return item;
        }
    }
    return nullptr;
}

template <typename T>
T **first_of(std::vector<T *> &list) {
    // An empty vector's data() is not required to be null; the explicit check gives callers null
    // for an empty list.
    return list.empty() ? nullptr : list.data();
}

template <typename T>
T *const *first_of(const std::vector<T *> &list) {
    return list.empty() ? nullptr : list.data();
}

}  // namespace

scene::scene() : active_camera(nullptr), render_flags(RENDER_ALL) {}

scene::~scene() {
    clear();
}

bool scene::add_object(robject *obj) {
    // The index key is a std::string built from this name. Building it may allocate, which is why
    // the index insertion is inside the try below.
    const char *name = obj->get_name() ? obj->get_name() : UNNAMED;
    log_info("adding object: %s\n", name);
    try {
        make_room(objects);
        // try_emplace leaves an existing entry as it is, and slot.second tells whether the key is
        // new. A new key holds null until ownership has been recorded.
        auto slot = object_index.try_emplace(name, nullptr);
        try {
            ownership[obj] = true;
        } catch (...) {
            // Only an entry this call inserted is erased; an older entry under the same name keeps
            // its object.
            if (slot.second) {
                object_index.erase(slot.first);
            }
            // Rethrown to the outer handler, so the call returns false with nothing stored.
            throw;
        }
        slot.first->second = obj;
    } catch (...) {
        return false;
    }
    objects.push_back(obj);
    return true;
}

bool scene::add_light(light *lt) {
    return add_owned(lights, lt, ownership);
}

bool scene::add_camera(camera *cam) {
    if (!add_owned(cameras, cam, ownership)) {
        return false;
    }
    // Only a camera that was actually stored can become the active one.
    if (!active_camera) {
        active_camera = cam;
    }
    return true;
}

bool scene::add_particle_system(particle_system *psys) {
    return add_owned(particle_systems, psys, ownership);
}

bool scene::add_render_func(const render_func &rfunc) {
    try {
        render_funcs.push_back(rfunc);
    } catch (...) {
        return false;
    }
    return true;
}

robject *scene::get_object(const char *name) const {
    auto it = object_index.find(name);
    return it == object_index.end() ? nullptr : it->second;
}

light *scene::get_light(const char *name) const {
    return find_named(lights, name);
}

camera *scene::get_camera(const char *name) const {
    return find_named(cameras, name);
}

bool scene::remove_object(const char *name) {
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const char *obj_name = (*it)->get_name();
        if (obj_name && strcmp(obj_name, name) == 0) {
            objects.erase(it);
            // The entry is set to null rather than erased, so get_object returns null for this
            // name afterwards, even though the key stays in the map.
            object_index[name] = nullptr;
            return true;
        }
    }
    return false;
}

robject **scene::get_objects() {
    return first_of(objects);
}

robject *const *scene::get_objects() const {
    return first_of(objects);
}

light **scene::get_lights() {
    return first_of(lights);
}

light *const *scene::get_lights() const {
    return first_of(lights);
}

camera **scene::get_cameras() {
    return first_of(cameras);
}

camera *const *scene::get_cameras() const {
    return first_of(cameras);
}

particle_system **scene::get_particle_systems() {
    return first_of(particle_systems);
}

particle_system *const *scene::get_particle_systems() const {
    return first_of(particle_systems);
}

int scene::get_object_count() const {
    return static_cast<int>(objects.size());
}

int scene::get_light_count() const {
    return static_cast<int>(lights.size());
}

int scene::get_camera_count() const {
    return static_cast<int>(cameras.size());
}

int scene::get_particle_system_count() const {
    return static_cast<int>(particle_systems.size());
}

void scene::set_owned(const void *p, bool owned) {
    ownership[p] = owned;
}

bool scene::is_owned(const void *p) const {
    auto it = ownership.find(p);
    // A pointer that was never recorded, by an add call or by set_owned, is reported as owned.
    return it == ownership.end() || it->second;
}

void scene::clear() {
    // A pointer added more than once (twice as an object, say) is deleted once.
    std::set<const void *> deleted;
    // A generic lambda, so one body serves all four vector types. The deleted set is shared across
    // the four calls.
    auto delete_owned = [&](auto &list) {
        for (auto *item : list) {
            // Null entries are skipped. insert().second is false for a pointer already deleted
            // earlier in this clear, so that pointer is not deleted again.
            if (item && is_owned(item) && deleted.insert(item).second) {
                delete item;
            }
        }
        list.clear();
    };
    delete_owned(objects);
    delete_owned(lights);
    delete_owned(cameras);
    delete_owned(particle_systems);
    render_funcs.clear();
    object_index.clear();
    // The next camera added becomes the active one.
    active_camera = nullptr;
}

bool scene::merge(const scene *other) {
    if (other == this) {
        // Adding to the lists being walked would invalidate the walk.
        log_warning("scene: refusing to merge a scene into itself\n");
        return false;
    }
    for (const robject *obj : other->objects) {
        // Each copy goes through the same add calls, so this scene records the copies as owned.
        add_object(obj->clone());
    }
    for (const light *lt : other->lights) {
        add_light(lt->clone());
    }
    for (const camera *cam : other->cameras) {
        add_camera(cam->clone());
    }
    for (const particle_system *psys : other->particle_systems) {
        // Particle systems are copied through their copy constructor; the other kinds use clone.
        add_particle_system(new particle_system(*psys));
    }
    return true;
}

void scene::set_render_flags(unsigned flags) {
    render_flags = flags;
}

void scene::setup_camera(int time) {
    if (active_camera) {
        active_camera->apply_view(time);
    }
}

void scene::setup_lights(int time) {
    if (lights.empty()) {
        return;
    }
    int gl_index = 0;
    int count = 0;
    int num_lights = get_light_count();
    // Walks the GL light slots up to caps.max_lights; lights beyond that limit are never set up.
    for (int j = 0; j < caps.max_lights; j++) {
        if (j < num_lights) {
            // A disabled light leaves its index to the next light.
            if (lights[j]->set_gl_light(gl_index, time)) {
                gl_index++;
                // count holds the lights that set_gl_light accepted. For example, three lights
                // with the second one rejected take GL indices 0 and 1, and the uniform is 2.
                count++;
            }
        } else {
            // Indices past the last light are switched off.
            glDisable(GL_LIGHT0 + gl_index);
            gl_index++;
        }
    }
    set_global_uniform("uc_num_lights", count);
}

void scene::render(int time) {
    // Set first, so that depth_sort_pred, through depth_less, evaluates transforms at this frame's
    // time during the transparent sort.
    scene_render_time = time;

    if (render_flags & RENDER_CAMERA) {
        setup_camera(time);
    }
    if (render_flags & RENDER_LIGHTS) {
        setup_lights(time);
    }

    std::vector<robject *> transparent;
    if (render_flags & RENDER_OBJECTS) {
        for (robject *obj : objects) {
            const material *mat = obj->get_material();
            // Objects whose material reports transparency are held back and drawn after the
            // callbacks, in depth order.
            if (mat && mat->is_transparent()) {
                transparent.push_back(obj);
            } else {
                obj->render(time);
            }
        }
    }

    if (render_flags & RENDER_FUNCS) {
        for (const render_func &rfunc : render_funcs) {
            // Callbacks run after the opaque objects and before the transparent ones, so blended
            // surfaces are drawn over what the callbacks draw.
            rfunc(time);
        }
    }

    if (render_flags & RENDER_OBJECTS) {
        // stable_sort keeps objects at equal eye depth in the order they were added, and
        // depth_less puts the farther object first.
        std::stable_sort(transparent.begin(), transparent.end(), depth_sort_pred);
        for (robject *obj : transparent) {
            obj->render(time);
        }
    }

    if (render_flags & RENDER_PARTICLES) {
        // The particle time is set once per frame. Each system is then updated with a zero vector
        // and drawn.
        set_particle_time(static_cast<unsigned int>(time));
        for (particle_system *psys : particle_systems) {
            psys->update(Vector3(0, 0, 0));
            psys->draw();
        }
    }
}

bool depth_sort_pred(robject *a, robject *b) {
    // Compares the eye-space z of the two centroids under the modelview matrix at the time render
    // stored.
    return a->depth_less(b);
}

}  // namespace morva
