// The container of everything the library draws: renderable objects, lights, cameras,
// particle systems and render callbacks through which the application draws its own things.
// render draws a frame in fixed passes: camera, lights, opaque objects, callbacks,
// transparent objects from back to front, particles.
//
// Ownership: every object, light, camera and particle system added is recorded as owned, and
// clear and the destructor delete the owned ones (each pointer once, however often it was
// added); a caller that keeps ownership calls set_owned(p, false) after adding. Render
// callbacks are copied and own nothing. A scene is built, rendered and deleted on the thread
// that draws.
#ifndef MORVA_SCENE_SCENE_H_
#define MORVA_SCENE_SCENE_H_

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace morva {

class robject;
class light;
class camera;
class particle_system;

// Bits of the render flags: the passes render performs.
enum {
    RENDER_OBJECTS = 1,  // opaque objects, then transparent objects
    RENDER_CAMERA = 2,
    RENDER_LIGHTS = 4,
    RENDER_PARTICLES = 8,
    RENDER_FUNCS = 16,
    RENDER_ALL = 255
};

struct render_func {
    void *cls;
    void (*func)(int time, void *cls);

    render_func(void (*func)(int time, void *cls), void *cls) : cls(cls), func(func) {}
    void operator()(int time) const { func(time, cls); }
};

class scene {
public:
    // Unnamed objects are filed under "<unnamed>"; the last one added wins a name.
    std::map<std::string, robject *> object_index;
    std::vector<robject *> objects;
    std::vector<light *> lights;
    std::vector<camera *> cameras;
    std::vector<particle_system *> particle_systems;
    std::vector<render_func> render_funcs;
    // A pointer that is not in the map counts as owned.
    std::map<const void *, bool> ownership;
    camera *active_camera;  // null: render leaves the modelview matrix alone
    unsigned render_flags;

    scene();
    ~scene();

    scene(const scene &) = delete;
    scene &operator=(const scene &) = delete;

    // Each stores the pointer (never null) and records it as owned. False when storing
    // failed (out of memory); nothing of that call is then stored.
    bool add_object(robject *obj);
    bool add_light(light *lt);
    // The first camera added to a scene without an active camera becomes the active one.
    bool add_camera(camera *cam);
    bool add_particle_system(particle_system *psys);
    bool add_render_func(const render_func &rfunc);

    // Names must not be null. get_object finds the last object added under a name.
    robject *get_object(const char *name) const;
    light *get_light(const char *name) const;
    camera *get_camera(const char *name) const;

    // Takes the first object of that name out of the scene without deleting it.
    bool remove_object(const char *name);

    // The first element of each list, null when it is empty.
    robject **get_objects();
    robject *const *get_objects() const;
    light **get_lights();
    light *const *get_lights() const;
    camera **get_cameras();
    camera *const *get_cameras() const;
    particle_system **get_particle_systems();
    particle_system *const *get_particle_systems() const;

    int get_object_count() const;
    int get_light_count() const;
    int get_camera_count() const;
    int get_particle_system_count() const;

    void set_owned(const void *p, bool owned);
    bool is_owned(const void *p) const;

    // Deletes what the scene owns, empties every list and the name index, and leaves no
    // active camera. The ownership flags stay.
    void clear();

    // Adds copies of another scene's objects, lights, cameras and particle systems, not its
    // callbacks. Merging a scene into itself is refused (false).
    bool merge(const scene *other);

    // Reads a model file into the scene (defined with the model loaders).
    bool load(const char *fname);
    // The readers load tries in turn, each from the start of the file: true when it read the
    // file and added what it holds.
    bool load_ms3d(FILE *in);
    bool load_stub1(FILE *in);
    bool load_stub2(FILE *in);
    bool load_obj(FILE *in);

    void set_render_flags(unsigned flags);

    void setup_camera(int time);
    // With no lights at all, touches no GL light and no uniform.
    void setup_lights(int time);
    void render(int time);
};

// The order of the transparent pass: the farther object first.
bool depth_sort_pred(robject *a, robject *b);

}  // namespace morva

#endif  // MORVA_SCENE_SCENE_H_
