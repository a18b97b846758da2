// The scene's drawable thing: a transform node that owns one mesh and one material by value
// and draws the mesh with the material under its transform. A render callback can replace
// the default drawing entirely.
//
// Objects are made with new; a scene deletes the ones it owns. Textures and shaders named by
// the material are not owned. GL thread only.
#ifndef MORVA_SCENE_ROBJECT_H_
#define MORVA_SCENE_ROBJECT_H_

#include "morva/src/mesh/mesh.h"
#include "morva/src/scene/material.h"
#include "morva/src/scene/xform_node.h"

namespace morva {

class robject;

// Replaces an object's default drawing; time is the animation time of the render.
typedef void (*robject_render_func)(robject *obj, int time, void *cls);

// The time of the scene render in progress, set by scene::render and read by depth_less.
extern int scene_render_time;

class robject : public xform_node {
public:
    robject();
    robject(const robject &obj);
    ~robject() override;

    robject *clone() const override;

    void set_material(const material &m);
    material *get_material();
    const material *get_material() const;
    mesh *get_mesh();
    const mesh *get_mesh() const;

    // A null func removes the callback.
    void set_render_func(robject_render_func func, void *cls);

    // With a callback set, only calls it. Otherwise draws the mesh with the material under
    // the transform at time; the texture and modelview matrices and the enable, colour-buffer
    // and lighting state are restored, and the matrix mode is GL_MODELVIEW afterwards.
    void render(int time);

    // Debug drawings of the mesh's positions, normals and tangents, unlit and untextured.
    void draw_points(float size, int time);
    void draw_normals(float scale, int time);
    void draw_tangents(float scale, int time);

    // True when this object lies farther from the eye than other under the current modelview
    // matrix at scene_render_time: the back-to-front order of transparent objects.
    bool depth_less(const robject *other) const;

    robject &operator=(const robject &) = delete;

    mesh obj_mesh;
    material mat;
    robject_render_func render_cb;
    void *render_cls;  // the callback's user data, set together with it

private:
    // The eye-space centroid under the current modelview matrix at scene_render_time.
    Vector3 eye_centroid() const;
};

}  // namespace morva

#endif  // MORVA_SCENE_ROBJECT_H_
