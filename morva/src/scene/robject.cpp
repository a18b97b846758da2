// Renderable objects: a mesh drawn with its material under the node's transform.
#include "morva/src/scene/robject.h"

#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/shader.h"

namespace morva {

int scene_render_time = 0;

namespace {

const Vector4 DEFAULT_COLOUR(0.5f, 0.5f, 0.5f, 1.0f);
const Vector4 POINTS_COLOUR(1.0f, 0.0f, 0.0f, 1.0f);
const Vector4 NORMALS_COLOUR(0.0f, 1.0f, 0.0f, 1.0f);
const Vector4 TANGENTS_COLOUR(0.2f, 0.4f, 1.0f, 1.0f);

// The debug drawings: unlit and untextured, under the node's transform at time.
template <typename Draw>
void draw_debug(robject *obj, int time, Draw draw) {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    mult_matrix(obj->get_xform_matrix(time));
    draw(*obj->get_mesh());
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

}  // namespace

robject::robject() : mat(DEFAULT_COLOUR), render_cb(nullptr), render_cls(nullptr) {}

robject::robject(const robject &obj)
    : xform_node(obj),
      obj_mesh(obj.obj_mesh),
      mat(obj.mat),
      render_cb(obj.render_cb),
      render_cls(obj.render_cls) {}

robject::~robject() = default;

robject *robject::clone() const {
    return new robject(*this);
}

void robject::set_material(const material &m) {
    mat = m;
}

material *robject::get_material() {
    return &mat;
}

const material *robject::get_material() const {
    return &mat;
}

mesh *robject::get_mesh() {
    return &obj_mesh;
}

const mesh *robject::get_mesh() const {
    return &obj_mesh;
}

void robject::set_render_func(robject_render_func func, void *cls) {
    render_cb = func;
    render_cls = cls;
}

void robject::render(int time) {
    if (render_cb) {
        // The callback applies the transform and the material itself if it wants them.
        render_cb(this, time, render_cls);
        return;
    }

    // Material set-up may multiply the texture matrix: both stacks are restored below.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    mult_matrix(get_xform_matrix(time));

    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT);
    mat.setup(MAT_SETUP_ALL);
    obj_mesh.draw();
    if (mat.get_shader()) {
        set_shader(nullptr);
    }
    glPopAttrib();

    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void robject::draw_points(float size, int time) {
    draw_debug(this, time, [=](const mesh &m) { m.draw_points(size, POINTS_COLOUR); });
}

void robject::draw_normals(float scale, int time) {
    draw_debug(this, time, [=](const mesh &m) { m.draw_normals(scale, NORMALS_COLOUR); });
}

void robject::draw_tangents(float scale, int time) {
    draw_debug(this, time, [=](const mesh &m) { m.draw_tangents(scale, TANGENTS_COLOUR); });
}

Vector3 robject::eye_centroid() const {
    // The node's matrix cache and the mesh's bounds cache are updated in place; nothing else
    // of the object changes, and the mesh is never copied.
    robject *self = const_cast<robject *>(this);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    mult_matrix(self->get_xform_matrix(scene_render_time));
    Matrix4x4 eye_matrix;
    get_matrix(&eye_matrix);
    glPopMatrix();
    return self->obj_mesh.get_centroid().transformed(eye_matrix);
}

bool robject::depth_less(const robject *other) const {
    // Eye-space z is negative in front of the camera: the larger z is the nearer object.
    Vector3 a = eye_centroid();
    Vector3 b = other->eye_centroid();
    return b.z > a.z;
}

}  // namespace morva
